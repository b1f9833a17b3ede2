#include "config_manip/firewall_rules.h"

#include <stdexcept>

#include "config_manip/step_support.h"
#include "services/config_service.h"

namespace config_manip {
namespace {

Document rule(const char* proto, const std::string& host) {
  return Document{{"port", "any"}, {"proto", proto}, {"host", host}};
}

// Used when the document has no firewall section at all: everything dropped but what the rules
// let in.
Document emptyFirewall() {
  return Document{{"conntrack", {{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}}},
                  {"inbound", Document::array()},
                  {"outbound", Document::array()},
                  {"inbound_action", "drop"},
                  {"outbound_action", "drop"}};
}

}  // namespace

QString applyFirewallRules(SettingsStore& store, const QString& configJson, const LogCallback& log) {
  using namespace detail;
  try {
    const AllowedDevices allowed = ConfigService::loadAllowedDevices(store);
    Document doc = decodeObject(configJson);
    Document* firewall = sectionOrNull(doc, "firewall");
    if (!firewall) {
      doc["firewall"] = emptyFirewall();
      firewall = &doc["firewall"];
    }

    Document inbound = Document::array();
    inbound.push_back(rule("icmp", "any"));
    const auto names = doc.find("tsrn_lighthouse_names");
    if (names != doc.end() && !names->is_null()) {
      if (!names->is_array()) throw std::runtime_error("tsrn_lighthouse_names is not a list");
      for (const Document& name : *names) {
        if (!name.is_string()) throw std::runtime_error("tsrn_lighthouse_names holds a value that is not text");
        inbound.push_back(rule("any", name.get<std::string>()));
      }
    }
    int allowedCount = 0;
    for (const auto& [device, isAllowed] : allowed) {
      if (!isAllowed) continue;
      inbound.push_back(rule("any", device));
      ++allowedCount;
    }
    Document outbound = Document::array();
    outbound.push_back(rule("any", "any"));

    (*firewall)["inbound"] = std::move(inbound);
    (*firewall)["outbound"] = std::move(outbound);
    say(log, QStringLiteral("Updated firewall rules: %1 devices allowed").arg(allowedCount));
    return encode(doc);
  } catch (const std::exception& e) {
    say(log, QStringLiteral("Error applying firewall rules: ") + errorText(e));
    return configJson;
  }
}

}  // namespace config_manip
