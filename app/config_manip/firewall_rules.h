#pragma once

#include <QString>

#include "document/document.h"
#include "log_callback.h"

class SettingsStore;

namespace config_manip {

// Replaces the firewall's inbound rules: ICMP from anyone, then the lighthouses
// (tsrn_lighthouse_names), then every device the user allowed, in the map's order; outbound:
// anything. Other keys of the firewall section stay. Never fails and never opens more than
// those rules: what is malformed is skipped with a log line, and a name that is a firewall
// keyword ("any") gets no rule. Text that is no JSON object is given back unchanged.
QString applyFirewallRules(SettingsStore& store, const QString& configJson, const LogCallback& log);
// The same on the decoded document; gives whether it changed it (always, but on a failure to
// allocate, which leaves it as it was).
bool applyFirewallRulesTo(SettingsStore& store, Document& doc, const LogCallback& log);

}  // namespace config_manip
