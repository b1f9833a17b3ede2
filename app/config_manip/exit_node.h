#pragma once

#include <QString>
#include <optional>

#include "log_callback.h"

namespace config_manip {

// Routes traffic through the chosen exit node (tsrn_config_via_ip), or removes the routing when
// none is chosen (absent, empty or "nil" in any case). Never fails: on error it logs and gives
// its input back.
QString applyExitNodeConfig(const QString& configJson, const std::optional<QString>& exitNode, const LogCallback& log);

}  // namespace config_manip
