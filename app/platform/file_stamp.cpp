#include "platform/file_stamp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// File systems stamp times from a coarse clock (a kernel tick, about 4 to 16 ms) that may lag
// the clock we read: writes closer together than this may carry equal times.
constexpr qint64 kTimeResolutionMs = 100;

}  // namespace

#ifdef Q_OS_UNIX

FileStamp FileStamp::of(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.isSymLink = S_ISLNK(info.st_mode);
  stamp.size = info.st_size;
  stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  stamp.identity = info.st_ino;
  stamp.device = info.st_dev;
  return stamp;
}

#else

FileStamp FileStamp::of(const QString& path) {
  QFileInfo info(path);
  info.setCaching(false);
  if (!info.exists() && !info.isSymLink()) return {};
  auto ns = [](const QDateTime& time) { return time.isValid() ? time.toMSecsSinceEpoch() * 1'000'000 : -1; };
  FileStamp stamp;
  stamp.exists = true;
  stamp.isSymLink = info.isSymLink();
  stamp.size = info.size();
  stamp.modifiedNs = ns(info.lastModified());
  stamp.changedNs = ns(info.metadataChangeTime());
  stamp.identity = static_cast<quint64>(ns(info.birthTime()));
  return stamp;
}

#endif

bool FileStamp::isSettled(qint64 observedAtMs) const {
  if (!exists) return true;  // any file that appears changes the stamp
  const qint64 latestMs = std::max(modifiedNs, changedNs) / 1'000'000;
  return observedAtMs - latestMs >= kTimeResolutionMs;
}
