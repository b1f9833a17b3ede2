#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "platform/setting_key.h"

// A failure of the settings store: a value of another type than asked for, or a file that cannot
// be read or written (the text names the real cause).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored settings as one set of values: typed access to the keys of one JSON object. Reads
// give nothing for an absent key and throw SettingsError for a key that holds another type; a
// write may change a key's type.
class SettingsValues {
 public:
  SettingsValues() = default;
  explicit SettingsValues(QJsonObject contents) : contents_(std::move(contents)) {}

  std::optional<QString> readText(const QString& key) const;
  std::optional<bool> readBool(const QString& key) const;
  std::optional<QStringList> readTextList(const QString& key) const;

  void writeText(const QString& key, const QString& value);
  void writeBool(const QString& key, bool value);
  void writeTextList(const QString& key, const QStringList& value);
  void remove(const QStringList& keys);
  void remove(const QString& key) { remove(QStringList{key}); }

  template <typename T>
  std::optional<T> read(const SettingKey<T>& key) const {
    if constexpr (std::is_same_v<T, QString>) return readText(key.name);
    if constexpr (std::is_same_v<T, bool>) return readBool(key.name);
    if constexpr (std::is_same_v<T, QStringList>) return readTextList(key.name);
  }
  template <typename T>
  T read(const DefaultedSettingKey<T>& key) const {
    return read(static_cast<const SettingKey<T>&>(key)).value_or(key.whenAbsent);
  }
  template <typename T>
  void write(const SettingKey<T>& key, const T& value) {
    if constexpr (std::is_same_v<T, QString>) writeText(key.name, value);
    if constexpr (std::is_same_v<T, bool>) writeBool(key.name, value);
    if constexpr (std::is_same_v<T, QStringList>) writeTextList(key.name, value);
  }

  const QJsonObject& contents() const { return contents_; }

 private:
  QJsonObject contents_;
};
