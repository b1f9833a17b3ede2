#pragma once

#include <QString>

#include "document/document.h"
#include "log_callback.h"

class SettingsStore;

namespace config_manip {

// Chooses the mesh DNS servers (tsrn_dns_addresses), first match wins: the Orlimo nodes of the
// cached device list, the addresses the document already has, the two lowest lighthouses. Never
// fails: on error it logs and gives its input back.
QString applyDNSAddresses(const SettingsStore& store, const QString& configJson, const LogCallback& log);
// The same on the decoded document, which stays as it was on error; gives whether it changed it.
bool applyDNSAddressesTo(const SettingsStore& store, Document& doc, const LogCallback& log);

}  // namespace config_manip
