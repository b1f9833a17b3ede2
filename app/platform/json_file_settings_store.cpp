#include "platform/json_file_settings_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>

namespace {

const QString kFileName = QStringLiteral("settings.json");
constexpr int kStaleLockMs = 4'000;
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const char* typeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool: return "a bool";
    case QJsonValue::String: return "a text";
    case QJsonValue::Array: return "a list of texts";
    default: return "a value of another kind";
  }
}

[[noreturn]] void wrongType(const QString& key, const QJsonValue& value, const char* wanted) {
  throw SettingsError(QStringLiteral("Setting \"%1\" holds %2, not %3").arg(key, typeName(value), wanted).toStdString());
}

}  // namespace

JsonFileSettingsStore::JsonFileSettingsStore(QString directory, int lockTimeoutMs)
    : directory_(std::move(directory)), lockTimeoutMs_(lockTimeoutMs) {}

QString JsonFileSettingsStore::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/orlimo-doduz");
}

QString JsonFileSettingsStore::filePath() const {
  return QDir(directory_).filePath(kFileName);
}

QJsonObject JsonFileSettingsStore::readFile() const {
  QFile file(filePath());
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    throw SettingsError(QStringLiteral("Cannot read settings file %1: %2").arg(file.fileName(), file.errorString()).toStdString());
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    throw SettingsError(QStringLiteral("Settings file %1 is damaged: %2")
                            .arg(file.fileName(), doc.isObject() ? error.errorString() : QStringLiteral("not an object"))
                            .toStdString());
  }
  return doc.object();
}

QJsonValue JsonFileSettingsStore::readValue(const QString& key) const {
  return readFile().value(key);
}

std::optional<QString> JsonFileSettingsStore::readText(const QString& key) const {
  const QJsonValue value = readValue(key);
  if (value.isUndefined()) return std::nullopt;
  if (!value.isString()) wrongType(key, value, "a text");
  return value.toString();
}

std::optional<bool> JsonFileSettingsStore::readBool(const QString& key) const {
  const QJsonValue value = readValue(key);
  if (value.isUndefined()) return std::nullopt;
  if (!value.isBool()) wrongType(key, value, "a bool");
  return value.toBool();
}

std::optional<QStringList> JsonFileSettingsStore::readTextList(const QString& key) const {
  const QJsonValue value = readValue(key);
  if (value.isUndefined()) return std::nullopt;
  if (!value.isArray()) wrongType(key, value, "a list of texts");
  QStringList list;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isString()) wrongType(key, value, "a list of texts");
    list.append(item.toString());
  }
  return list;
}

void JsonFileSettingsStore::writeText(const QString& key, const QString& value) {
  update([&](QJsonObject& contents) { contents.insert(key, value); });
}

void JsonFileSettingsStore::writeBool(const QString& key, bool value) {
  update([&](QJsonObject& contents) { contents.insert(key, value); });
}

void JsonFileSettingsStore::writeTextList(const QString& key, const QStringList& value) {
  update([&](QJsonObject& contents) { contents.insert(key, QJsonArray::fromStringList(value)); });
}

void JsonFileSettingsStore::remove(const QStringList& keys) {
  update([&](QJsonObject& contents) {
    for (const QString& key : keys) contents.remove(key);
  });
}

void JsonFileSettingsStore::update(const std::function<void(QJsonObject&)>& change) {
  if (!QDir().mkpath(directory_)) {
    throw SettingsError(QStringLiteral("Cannot create settings folder %1").arg(directory_).toStdString());
  }
  QFile::setPermissions(directory_, kOwnerOnly | QFileDevice::ExeOwner);

  QLockFile lock(filePath() + QStringLiteral(".lock"));
  // A writer killed between creating the lock file and writing its process id into it leaves a
  // lock that names nobody: such a lock counts as stale after a few seconds (a write holds the
  // lock for milliseconds), well within the time we wait for it.
  lock.setStaleLockTime(kStaleLockMs);
  if (!lock.tryLock(lockTimeoutMs_)) {
    throw SettingsError(QStringLiteral("Settings file %1 is locked by another process").arg(filePath()).toStdString());
  }
  // Re-read under the lock: another process may have written other keys since our last read.
  QJsonObject contents;
  try {
    contents = readFile();
  } catch (const SettingsError& e) {
    // Only something outside the app can damage the file (writes are atomic): keep it aside for
    // the user and go on with an empty store rather than refusing every change from now on.
    const QString aside = filePath() + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    std::fprintf(stderr, "%s; kept as %s\n", e.what(), qPrintable(aside));
    if (!QFile::rename(filePath(), aside)) throw;
  }
  change(contents);
  writeFile(contents);
}

void JsonFileSettingsStore::writeFile(const QJsonObject& contents) {
  QSaveFile file(filePath());
  if (!file.open(QIODevice::WriteOnly)) {
    throw SettingsError(QStringLiteral("Cannot write settings file %1: %2").arg(file.fileName(), file.errorString()).toStdString());
  }
  file.setPermissions(kOwnerOnly);
  file.write(QJsonDocument(contents).toJson(QJsonDocument::Compact));
  if (!file.commit()) {
    throw SettingsError(QStringLiteral("Cannot write settings file %1: %2").arg(file.fileName(), file.errorString()).toStdString());
  }
}
