#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <functional>

#include "platform/settings_store.h"

// The settings store as one JSON file ("settings.json") in a folder of the user's own. Every write
// takes a lock file, re-reads the file, changes the one key and replaces the file atomically, so
// that a crash leaves the old or the new file, never a torn one, and a second process writing
// other keys at the same time loses nothing. The file is readable by its user only.
class JsonFileSettingsStore : public SettingsStore {
 public:
  explicit JsonFileSettingsStore(QString directory, int lockTimeoutMs = 10'000);

  // The per-user app data folder where the program and the command-line companion share the store.
  static QString defaultDirectory();

  QString filePath() const;

  std::optional<QString> readText(const QString& key) const override;
  std::optional<bool> readBool(const QString& key) const override;
  std::optional<QStringList> readTextList(const QString& key) const override;

  void writeText(const QString& key, const QString& value) override;
  void writeBool(const QString& key, bool value) override;
  void writeTextList(const QString& key, const QStringList& value) override;
  void remove(const QStringList& keys) override;
  using SettingsStore::remove;

 private:
  QJsonValue readValue(const QString& key) const;
  QJsonObject readFile() const;
  void update(const std::function<void(QJsonObject&)>& change);
  void writeFile(const QJsonObject& contents);

  QString directory_;
  int lockTimeoutMs_;
};
