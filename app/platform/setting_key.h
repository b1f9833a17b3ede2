#pragma once

#include <QString>
#include <QStringList>
#include <type_traits>

// A key of the settings store together with the type of the value it holds, so that a key is
// read and written with one type everywhere. The store holds texts, bools and lists of texts.
template <typename T>
struct SettingKey {
  static_assert(std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_same_v<T, QStringList>,
                "the settings store holds texts, bools and lists of texts");
  using Value = T;

  QString name;

  // Lets a key stand where the store's untyped operations take a key name (removing keys).
  operator const QString&() const { return name; }
};

// A key that reads as a value of its own when nothing is stored under it.
template <typename T>
struct DefaultedSettingKey : SettingKey<T> {
  T whenAbsent;
};
