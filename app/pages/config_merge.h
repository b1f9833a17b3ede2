#pragma once

#include <QString>
#include <functional>

#include "document/document.h"

namespace config_merge {

// The top-level keys that a resync copies from a newly issued document, in this order; besides
// them relay.relays is copied.
inline const char* const kResyncKeys[] = {"lighthouse",       "static_host_map", "tsrn_config_endpoint",
                                          "tsrn_local_dns_address", "tsrn_https_insecure", "tsrn_ip_range",
                                          "tsrn_dns_addresses"};

// The stored document with the network-wide settings of the new one: each resync key the new
// document has (whatever its value) replaces the stored entry whole, and relay.relays replaces
// only that entry of the stored relay section. Everything else of the stored document stays.
// `updated` receives the name of each entry replaced. Throws for a stored text that is not a
// JSON object or a new text that is not a YAML/JSON mapping.
Document mergeResync(const QString& storedJson, const QString& newText, const std::function<void(const QString&)>& updated);

// A QR text wrapped in double or single quotes is one quoted YAML scalar: gives its value with
// the escapes resolved. Any other text is given back unchanged.
QString unquoteScannedText(const QString& text);

}  // namespace config_merge
