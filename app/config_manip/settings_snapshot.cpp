/*
 * Copies a store's values once, at construction, and serves later reads and updates from that
 * copy. A failed read is kept and rethrown on every later read or update.
 */
#include "config_manip/settings_snapshot.h"

namespace config_manip {

SettingsSnapshot::SettingsSnapshot(const SettingsStore& source) {
  try {
    values_ = source.values();
  } catch (...) {
    readError_ = std::current_exception();
  }
}

SettingsValues SettingsSnapshot::values() const {
  if (readError_) std::rethrow_exception(readError_);
  return *values_;
}

void SettingsSnapshot::update(const Change& change) {
  SettingsValues changed = values();
  change(changed);
  values_ = std::move(changed);
}

QCoro::Task<void> SettingsSnapshot::updateAsync(Change change) {
  update(change);
  co_return;
}

}  // namespace config_manip
