#pragma once

#include <QString>

#include "log_callback.h"

class SettingsStore;

namespace config_manip {

// Sets relay.use_relays from the stored switch (true when never set); the rest of the relay
// section stays. Never fails: on error it logs and gives its input back.
QString applyRelaySettings(const SettingsStore& store, const QString& configJson, const LogCallback& log);

}  // namespace config_manip
