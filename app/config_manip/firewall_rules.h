#pragma once

#include <QString>

#include "log_callback.h"

class SettingsStore;

namespace config_manip {

// Replaces the firewall's inbound rules: ICMP from anyone, then the lighthouses
// (tsrn_lighthouse_names), then every device the user allowed, in the map's order; outbound:
// anything. Other keys of the firewall section stay. Never fails: on error it logs and gives its
// input back.
QString applyFirewallRules(SettingsStore& store, const QString& configJson, const LogCallback& log);

}  // namespace config_manip
