#include "platform/json_file_settings_store.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "async/sleep.h"
#include "platform/file_lock.h"
#ifdef Q_OS_WIN
#include "platform/win/owner_only_folder.h"
#include "platform/win/win32_error.h"
#endif

namespace {

const QString kFileName = QStringLiteral("settings.json");
// A write holds the lock for milliseconds: look again soon, without spinning.
constexpr std::chrono::milliseconds kLockPollStep{15};
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A file that was read whole and is no settings object: the only kind of file kept aside as damaged.
class DamagedFile : public SettingsError {
 public:
  using SettingsError::SettingsError;
};

qint64 nowMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

[[noreturn]] void fail(const QString& message) {
  throw SettingsError(message.toStdString());
}

FileLock openLock(const QString& path) {
  try {
    return FileLock(std::filesystem::path(path.toStdU16String()));
  } catch (const FileLockError& e) {
    throw SettingsError(e.what());  // UTF-8 either way
  }
}

}  // namespace

JsonFileSettingsStore::JsonFileSettingsStore(QString directory, std::chrono::milliseconds lockLimit)
    : directory_(QDir::cleanPath(directory)), lockLimit_(lockLimit) {}

QString JsonFileSettingsStore::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orlimo-doduz");
}

QString JsonFileSettingsStore::filePath() const {
  return QDir(directory_).filePath(kFileName);
}

QString JsonFileSettingsStore::lockFilePath() const {
  return filePath() + QStringLiteral(".lock");
}

SettingsValues JsonFileSettingsStore::values() const {
  refuseFolderLink();
  const FileStamp now = FileStamp::of(filePath());
  refuseFileLink(now);
  // The copy stays good while the file keeps the stamp it had when the copy was taken, provided
  // that stamp was old enough then for any later write to change it.
  if (cache_ && now == cache_->stamp && now.isSettled(cache_->observedAtMs)) return cache_->values;
  cache_ = readSnapshot();
  return cache_->values;
}

JsonFileSettingsStore::Snapshot JsonFileSettingsStore::readSnapshot() const {
#ifdef Q_OS_WIN
  const std::unique_ptr<FileLock> reading = lockForReading();
#endif
  // The stamp is taken before the contents: a file replaced in between then has a newer stamp
  // than the one kept, and is read again next time.
  Snapshot snapshot;
  snapshot.observedAtMs = nowMs();
  snapshot.stamp = FileStamp::of(filePath());
  snapshot.values = SettingsValues(readFile());
  return snapshot;
}

#ifdef Q_OS_WIN
// Windows refuses to replace a file that is open (Qt opens files without delete sharing), so a
// read keeps writers out for as long as it has the file open: it holds the lock shared, and a
// change waits for it as for another change. Elsewhere a replace never minds readers, and reads
// take no lock. No lock (nullptr): there is no writer to keep out, or none that is still working.
std::unique_ptr<FileLock> JsonFileSettingsStore::lockForReading() const {
  std::unique_ptr<FileLock> lock;
  try {
    lock = std::make_unique<FileLock>(std::filesystem::path(lockFilePath().toStdU16String()));
  } catch (const FileLockError&) {
    // No lock file here (no folder yet, a read-only one, a link in its place): no change can be
    // made here either.
    return nullptr;
  }
  const QDeadlineTimer deadline(lockLimit_);
  while (!lock->tryLockShared()) {
    // A writer is done in milliseconds, and readers wait for one write at most (see FileLock).
    // A holder that keeps the lock longer is stuck (a suspended process): the file is whole all
    // the same, so the read goes on rather than fail.
    if (deadline.hasExpired()) return nullptr;
    QThread::msleep(static_cast<unsigned long>(kLockPollStep.count()));
  }
  return lock;
}
#endif

QJsonObject JsonFileSettingsStore::readFile() const {
  QFile file(filePath());
  if (!file.open(QIODevice::ReadOnly)) {
    if (!QFileInfo::exists(file.fileName())) return {};
    fail(QStringLiteral("Cannot read settings file %1: %2").arg(file.fileName(), file.errorString()));
  }
  ++fileReads_;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    fail(QStringLiteral("Cannot read settings file %1: %2").arg(file.fileName(), file.errorString()));
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    throw DamagedFile(QStringLiteral("Settings file %1 is damaged: %2")
                          .arg(file.fileName(), error.error != QJsonParseError::NoError ? error.errorString()
                                                                                        : QStringLiteral("not an object"))
                          .toStdString());
  }
  return doc.object();
}

void JsonFileSettingsStore::refuseFolderLink() const {
  if (FileStamp::of(directory_).isSymLink) {
    fail(QStringLiteral("Settings folder %1 is a symbolic link; the settings store does not follow links").arg(directory_));
  }
}

void JsonFileSettingsStore::refuseFileLink(const FileStamp& stamp) const {
  if (stamp.isSymLink) {
    fail(QStringLiteral("Settings file %1 is a symbolic link; the settings store does not follow links").arg(filePath()));
  }
}

void JsonFileSettingsStore::prepareFolder() const {
  refuseFolderLink();
  refuseFileLink(FileStamp::of(filePath()));
  const QFileInfo folder(directory_);
  if (folder.exists()) {
    if (!folder.isDir()) fail(QStringLiteral("Settings folder %1 is not a folder").arg(directory_));
    return;  // the owner's choice of mode stands
  }
  // Only a folder made here is made private; the folders above it are ordinary ones.
  const QString parent = folder.absolutePath();
  if (!QDir().mkpath(parent)) fail(QStringLiteral("Cannot create settings folder %1: %2").arg(parent, qt_error_string()));
#ifdef Q_OS_WIN
  // Mode bits mean nothing on NTFS: the folder gets an access list for its user alone.
  try {
    orlimo::win::CreateOwnerOnlyFolder(std::filesystem::path(directory_.toStdU16String()));  // false: made meanwhile
  } catch (const orlimo::win::Win32Error& e) {
    if (QFileInfo(directory_).isDir()) return;  // made by another writer meanwhile
    fail(QStringLiteral("Cannot create settings folder %1: %2").arg(directory_, QString::fromStdString(orlimo::win::SystemMessage(e.code()))));
  }
#else
  if (!QDir().mkdir(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    const QString reason = qt_error_string(errno);
    if (QFileInfo(directory_).isDir()) return;  // made by another writer meanwhile
    fail(QStringLiteral("Cannot create settings folder %1: %2").arg(directory_, reason));
  }
#endif
}

void JsonFileSettingsStore::update(const Change& change) {
  prepareFolder();
  FileLock lock = openLock(lockFilePath());
  const QDeadlineTimer deadline(lockLimit_);
  while (!lock.tryLock()) {
    if (deadline.hasExpired()) lockTimedOut();
    QThread::msleep(static_cast<unsigned long>(kLockPollStep.count()));
  }
  applyLocked(change);
}

QCoro::Task<void> JsonFileSettingsStore::updateAsync(Change change) {
  const async::Semaphore::Permit inOrder = co_await asyncChanges_.acquire();
  prepareFolder();
  FileLock lock = openLock(lockFilePath());
  const QDeadlineTimer deadline(lockLimit_);
  while (!lock.tryLock()) {
    if (deadline.hasExpired()) lockTimedOut();
    co_await async::sleepFor(kLockPollStep);
  }
  applyLocked(change);
}

void JsonFileSettingsStore::lockTimedOut() const {
  fail(QStringLiteral("Settings file %1 is locked by another process (waited %2 ms)").arg(filePath()).arg(lockLimit_.count()));
}

void JsonFileSettingsStore::removeStaleTemporaries() const {
  // QSaveFile writes "settings.json." and six random letters beside the file, then renames it over
  // the file or removes it. Only a holder of the lock writes one, so any such file found while
  // holding the lock is what a writer killed in the middle left behind. Regular files only: a
  // link or a folder of that name is nothing a writer made. The six letters are drawn from both
  // cases: a name in one case only ("settings.json.backup", a copy the user made) is left alone,
  // and so is the rare temporary named so (it stays as clutter, never as data).
  static const QRegularExpression temporaryName(
      QStringLiteral("^%1\\.(?=[A-Za-z]*[a-z])(?=[A-Za-z]*[A-Z])[A-Za-z]{6}$").arg(QRegularExpression::escape(kFileName)));
  const QDir folder(directory_);
  const QStringList names =
      folder.entryList({kFileName + QStringLiteral(".??????")}, QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive);
  for (const QString& name : names) {
    // Removing never follows a link, should one have taken the file's place since the listing.
    if (temporaryName.match(name).hasMatch()) QFile::remove(folder.filePath(name));  // or with a later change
  }
}

void JsonFileSettingsStore::applyLocked(const Change& change) {
  removeStaleTemporaries();
  // Read afresh under the lock: another process may have written since our last read.
  Snapshot stored;
  stored.observedAtMs = nowMs();
  stored.stamp = FileStamp::of(filePath());
  std::optional<std::string> damage;
  try {
    stored.values = SettingsValues(readFile());
  } catch (const DamagedFile& e) {
    damage = e.what();
  }
  SettingsValues changed = stored.values;
  change(changed);
  if (!damage && changed.contents() == stored.values.contents()) {
    cache_ = stored;  // nothing to write
    return;
  }
  if (damage) {
    // Writes are atomic, so only something outside the app damages the file: keep it aside for
    // the user and start afresh rather than refuse every change from now on.
    const QString aside = filePath() + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QFile file(filePath());
    if (!file.rename(aside)) {
      fail(QStringLiteral("%1, and it cannot be kept aside as %2: %3").arg(QString::fromStdString(*damage), aside, file.errorString()));
    }
    std::fprintf(stderr, "%s; kept as %s\n", damage->c_str(), qPrintable(aside));
  }
  writeFile(changed.contents());
  Snapshot written;
  written.observedAtMs = nowMs();
  written.stamp = FileStamp::of(filePath());
  written.values = changed;
  cache_ = written;
}

void JsonFileSettingsStore::writeFile(const QJsonObject& contents) {
  QSaveFile file(filePath());
  auto failed = [&] {
    fail(QStringLiteral("Cannot write settings file %1: %2").arg(filePath(), file.errorString()));
  };
  // Unbuffered: a buffered QSaveFile loses the error of the write made when committing (a full
  // disk), and then puts an empty file in place of the settings.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) failed();
  file.setPermissions(kOwnerOnly);
  const QByteArray bytes = QJsonDocument(contents).toJson(QJsonDocument::Compact);
  if (file.write(bytes) != bytes.size() || !file.commit()) failed();
}
