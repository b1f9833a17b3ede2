#pragma once

#include <QString>
#include <QtGlobal>

// What identifies one version of a file that is only ever replaced whole (written to a new file
// and renamed over the old one): its identity, size and times. Two stamps that differ mean the
// file changed; equal stamps mean it did not, unless the file changed within the file system's
// time resolution of the last look at it (see isSettled).
struct FileStamp {
  bool exists = false;
  bool isSymLink = false;
  qint64 size = -1;
  qint64 modifiedNs = -1;
  qint64 changedNs = -1;  // last change of the file's metadata (a rename, a new mode)
  quint64 identity = 0;   // the inode (or the creation time where there is none): a replacement is a new file
  quint64 device = 0;

  // The stamp of the file at `path` now, following no link (a link's stamp is its own).
  static FileStamp of(const QString& path);

  // True when a change made after `observedAtMs` (the clock read just before this stamp was
  // taken) must show in a later stamp: the file's times lie far enough before that moment that
  // a later write cannot get the same times, however coarse the file system's clock.
  bool isSettled(qint64 observedAtMs) const;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
