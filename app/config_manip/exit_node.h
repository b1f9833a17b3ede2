#pragma once

#include <QString>
#include <optional>

#include "document/document.h"
#include "log_callback.h"

namespace config_manip {

// The one check of an exit node, wherever one is given or stored: an IP address literal as the
// strict parser reads it (net/ip_literal.h), in its canonical form ("010.0.0.1" -> "10.0.0.1",
// "FD00::0001" -> "fd00::1"). Nothing for any other text, including short and hexadecimal IPv4
// forms and surrounding white space.
std::optional<QString> canonicalExitNode(const QString& text);

// Routes traffic through the chosen exit node (tsrn_config_via_ip, canonical), or removes the
// routing when none is chosen (absent, empty or "nil" in any case). Never fails: on error,
// including an exit node that is no IP address, it logs and gives its input back.
QString applyExitNodeConfig(const QString& configJson, const std::optional<QString>& exitNode, const LogCallback& log);
// The same on the decoded document, which stays as it was on error; gives whether it changed it.
bool applyExitNodeConfigTo(Document& doc, const std::optional<QString>& exitNode, const LogCallback& log);

}  // namespace config_manip
