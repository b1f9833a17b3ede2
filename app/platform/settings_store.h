#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// The per-user, persistent key/value store of everything the app keeps between runs. Each key
// holds one type: text, bool or list of texts. Reads give nothing for an absent key and throw
// SettingsError for a key of another type; writes throw SettingsError when they cannot be stored.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual std::optional<QString> readText(const QString& key) const = 0;
  virtual std::optional<bool> readBool(const QString& key) const = 0;
  virtual std::optional<QStringList> readTextList(const QString& key) const = 0;

  virtual void writeText(const QString& key, const QString& value) = 0;
  virtual void writeBool(const QString& key, bool value) = 0;
  virtual void writeTextList(const QString& key, const QStringList& value) = 0;

  // Removes the keys in one step; absent keys are skipped.
  virtual void remove(const QStringList& keys) = 0;
  void remove(const QString& key) { remove(QStringList{key}); }
};

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
