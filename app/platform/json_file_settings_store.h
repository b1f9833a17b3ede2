#pragma once

#include <QJsonObject>
#include <chrono>
#include <memory>
#include <optional>

#include "async/semaphore.h"
#include "platform/file_stamp.h"
#include "platform/settings_store.h"

class FileLock;

// The settings store as one JSON file ("settings.json") in a folder of the user's own.
//
// Reads come from an in-memory copy of the file, read again only when the file changed (its
// stamp), so a burst of reads costs one look at the file's times each.
// Every change takes the store's lock (settings.json.lock, held through the operating system so
// that a killed writer never leaves it behind), reads the file afresh, applies the change and
// replaces the file atomically: a crash leaves the old or the new file, never a torn one, and a
// second process writing at the same time loses nothing. A writer holding the lock also removes the
// temporary files that writers killed in the middle of a write left beside the file. On Windows,
// where a file that is open cannot be replaced, a read of the file holds the lock shared while it
// has the file open (only a read of the file: a read served from the copy takes no lock), so
// that a reader never makes a change fail; past the lock limit a read goes on without it rather
// than fail, as only a stuck holder keeps the lock that long. The file is readable by its user only;
// a folder the store creates is the user's only, and an existing folder's mode is left alone.
// The store never follows a symbolic link in place of its folder or its files.
class JsonFileSettingsStore : public SettingsStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultLockLimit{10'000};

  explicit JsonFileSettingsStore(QString directory, std::chrono::milliseconds lockLimit = kDefaultLockLimit);

  // The per-user app data folder where the program and the command-line companion share the store.
  static QString defaultDirectory();

  QString filePath() const;
  QString lockFilePath() const;

  SettingsValues values() const override;
  void update(const Change& change) override;
  QCoro::Task<void> updateAsync(Change change) override;

  // How many times this store has read its file, for measurements and tests.
  int fileReads() const { return fileReads_; }

 private:
  struct Snapshot {
    FileStamp stamp;
    qint64 observedAtMs = 0;
    SettingsValues values;
  };

  void refuseFolderLink() const;
  void refuseFileLink(const FileStamp& stamp) const;
  void prepareFolder() const;
  Snapshot readSnapshot() const;
#ifdef Q_OS_WIN
  std::unique_ptr<FileLock> lockForReading() const;
#endif
  QJsonObject readFile() const;
  void removeStaleTemporaries() const;
  void applyLocked(const Change& change);
  void writeFile(const QJsonObject& contents);
  [[noreturn]] void lockTimedOut() const;

  QString directory_;
  std::chrono::milliseconds lockLimit_;
  mutable std::optional<Snapshot> cache_;
  mutable int fileReads_ = 0;
  async::Semaphore asyncChanges_{1};  // awaited changes in the order they were started
};
