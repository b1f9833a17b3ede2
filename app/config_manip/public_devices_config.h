#pragma once

#include <QString>

#include "log_callback.h"
#include "domain_types.h"

namespace config_manip {

// Folds the device list that the lighthouse publishes into the document: relays, lighthouse
// hosts with their public destinations in static_host_map, exit nodes, lighthouse names and the
// mesh DNS servers. Never fails: on error it logs and gives its input back.
QString applyPublicDevicesConfig(const QString& configJson, const PublicDevices& devices, const LogCallback& log);

}  // namespace config_manip
