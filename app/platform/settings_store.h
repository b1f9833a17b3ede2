#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/settings_values.h"

// The per-user, persistent key/value store of everything the app keeps between runs. Each key
// holds one type: text, bool or list of texts. Reads give nothing for an absent key and throw
// SettingsError for a key of another type; writes throw SettingsError when they cannot be stored
// (nothing is stored then).
//
// Every change is a read-modify-write of the values stored at that moment, made inside the
// store's lock: changes of other keys, or of the same key, by another writer in this process or
// another one are never lost.
class SettingsStore {
 public:
  // Changes the values handed to it; an exception it throws leaves the store as it was.
  using Change = std::function<void(SettingsValues&)>;

  virtual ~SettingsStore() = default;

  // The values stored at this moment.
  virtual SettingsValues values() const = 0;

  // Applies `change` inside the store's lock, waiting for the lock on the calling thread: for
  // programs without a window to keep responsive.
  virtual void update(const Change& change) = 0;
  // The same, awaited: waiting for the lock never blocks the event loop, and `change` runs on the
  // caller's thread once the lock is held. Changes awaited on one store are made in the order in
  // which they were started. The store must outlive the task.
  virtual QCoro::Task<void> updateAsync(Change change) = 0;

  std::optional<QString> readText(const QString& key) const { return values().readText(key); }
  std::optional<bool> readBool(const QString& key) const { return values().readBool(key); }
  std::optional<QStringList> readTextList(const QString& key) const { return values().readTextList(key); }
  template <typename T>
  std::optional<T> read(const SettingKey<T>& key) const {
    return values().read(key);
  }
  template <typename T>
  T read(const DefaultedSettingKey<T>& key) const {
    return values().read(key);
  }

  void writeText(const QString& key, const QString& value) {
    update([&](SettingsValues& values) { values.writeText(key, value); });
  }
  void writeBool(const QString& key, bool value) {
    update([&](SettingsValues& values) { values.writeBool(key, value); });
  }
  void writeTextList(const QString& key, const QStringList& value) {
    update([&](SettingsValues& values) { values.writeTextList(key, value); });
  }
  template <typename T>
  void write(const SettingKey<T>& key, const T& value) {
    update([&](SettingsValues& values) { values.write(key, value); });
  }
  // (The changes are named before they are awaited: g++ 12 destroys a temporary of a co_await
  // operand twice.)
  template <typename T>
  QCoro::Task<void> writeAsync(SettingKey<T> key, T value) {
    Change change = [key, value](SettingsValues& values) { values.write(key, value); };
    co_await updateAsync(std::move(change));
  }

  // Removes the keys in one step; absent keys are skipped.
  void remove(const QStringList& keys) {
    update([&](SettingsValues& values) { values.remove(keys); });
  }
  void remove(const QString& key) { remove(QStringList{key}); }
  QCoro::Task<void> removeAsync(QStringList keys) {
    Change change = [keys](SettingsValues& values) { values.remove(keys); };
    co_await updateAsync(std::move(change));
  }
};
