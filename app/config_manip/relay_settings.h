#pragma once

#include <QString>

#include "document/document.h"
#include "log_callback.h"

class SettingsStore;

namespace config_manip {

// Sets relay.use_relays from the stored switch (true when never set); the rest of the relay
// section stays. Never fails: on error it logs and gives its input back.
QString applyRelaySettings(const SettingsStore& store, const QString& configJson, const LogCallback& log);
// The same on the decoded document, which stays as it was on error; gives whether it changed it.
bool applyRelaySettingsTo(const SettingsStore& store, Document& doc, const LogCallback& log);

}  // namespace config_manip
