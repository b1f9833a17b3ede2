#pragma once

#include <exception>
#include <optional>

#include "platform/settings_store.h"

namespace config_manip {

// The values of a store at one moment, taken on the store's own thread, for steps that run on a
// worker thread and must not touch the store itself. A failure to read the store is kept and
// given to every read, as the store would. Changes stay in the copy: the steps never mean to
// store anything (a migration they make is made again by the next real read).
class SettingsSnapshot final : public SettingsStore {
 public:
  explicit SettingsSnapshot(const SettingsStore& source);

  SettingsValues values() const override;
  void update(const Change& change) override;
  QCoro::Task<void> updateAsync(Change change) override;

 private:
  std::optional<SettingsValues> values_;
  std::exception_ptr readError_;
};

}  // namespace config_manip
