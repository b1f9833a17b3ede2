#include "config_manip/firewall_rules.h"

#include <optional>

#include "config_manip/step_support.h"
#include "services/config_service.h"

namespace config_manip {
namespace {

const QString kErrorPrefix = QStringLiteral("Error applying firewall rules: ");

Document rule(const char* proto, const std::string& host) {
  return Document{{"port", "any"}, {"proto", proto}, {"host", host}};
}

// Used when the document has no usable firewall section: everything dropped but what the rules
// let in.
Document closedFirewall() {
  return Document{{"conntrack", {{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}}},
                  {"inbound", Document::array()},
                  {"outbound", Document::array()},
                  {"inbound_action", "drop"},
                  {"outbound_action", "drop"}};
}

// A host the tunnel's firewall reads as "every host" (or, empty, as no host at all) instead of
// one certificate name. Compared loosely: refusing " ANY " costs nothing, admitting it might.
bool isFirewallKeyword(const std::string& name) {
  const QString text = QString::fromStdString(name).trimmed();
  return text.isEmpty() || text.compare(QStringLiteral("any"), Qt::CaseInsensitive) == 0;
}

// Appends a host rule for name unless the name is a keyword; gives whether it did.
bool admitHost(Document& inbound, const std::string& name, const LogCallback& log) {
  if (isFirewallKeyword(name)) {
    detail::say(log, kErrorPrefix + QStringLiteral("the name \"%1\" is a firewall keyword, not a device; no rule written for it")
                                        .arg(QString::fromStdString(name)));
    return false;
  }
  inbound.push_back(rule("any", name));
  return true;
}

// The lighthouse names of the document; what is not a list of texts is skipped with its line.
std::vector<std::string> lighthouseNames(const Document& doc, const LogCallback& log) {
  std::vector<std::string> names;
  const auto field = doc.find("tsrn_lighthouse_names");
  if (field == doc.end() || field->is_null()) return names;
  if (!field->is_array()) {
    detail::say(log, kErrorPrefix + QStringLiteral("tsrn_lighthouse_names is %1, not a list of names; skipped")
                                        .arg(QString::fromLatin1(field->type_name())));
    return names;
  }
  for (const Document& name : *field) {
    if (name.is_string()) {
      names.push_back(name.get<std::string>());
    } else {
      detail::say(log, kErrorPrefix + QStringLiteral("tsrn_lighthouse_names holds %1 %2, not a name; skipped")
                                          .arg(name.is_array() || name.is_object() ? QStringLiteral("an") : QStringLiteral("a"),
                                               QString::fromLatin1(name.type_name())));
    }
  }
  return names;
}

}  // namespace

// Whatever goes wrong, the rules written never let in more than the lighthouses and the devices
// the user allowed: a malformed field is skipped, a firewall section that is not an object is
// replaced by a closed one, unreadable choices count as nothing allowed.
QString applyFirewallRules(SettingsStore& store, const QString& configJson, const LogCallback& log) {
  return detail::onText(configJson, log, kErrorPrefix, [&](Document& doc) { return applyFirewallRulesTo(store, doc, log); });
}

bool applyFirewallRulesTo(SettingsStore& store, Document& doc, const LogCallback& log) {
  using namespace detail;
  // Only the firewall section changes; it is put back as it was if building the rules fails.
  const auto existing = doc.find("firewall");
  const std::optional<Document> before = existing == doc.end() ? std::nullopt : std::optional(*existing);
  try {
    AllowedDevices allowed;
    try {
      allowed = ConfigService::loadAllowedDevices(store);
    } catch (const std::exception& e) {
      say(log, kErrorPrefix + QStringLiteral("the allowed devices cannot be read, so every device stays blocked: ") +
                   errorText(e));
    }
    auto firewall = doc.find("firewall");
    if (firewall == doc.end()) {
      doc["firewall"] = closedFirewall();
      firewall = doc.find("firewall");
    } else if (!firewall->is_object()) {
      if (!firewall->is_null()) {
        say(log, kErrorPrefix + QStringLiteral("firewall is %1, not an object; replaced by a section that drops what the rules do not allow")
                                    .arg(QString::fromLatin1(firewall->type_name())));
      }
      *firewall = closedFirewall();
    }

    Document inbound = Document::array();
    inbound.push_back(rule("icmp", "any"));
    for (const std::string& name : lighthouseNames(doc, log)) admitHost(inbound, name, log);
    int allowedCount = 0;
    for (const auto& [device, isAllowed] : allowed) {
      if (isAllowed && admitHost(inbound, device, log)) ++allowedCount;
    }
    Document outbound = Document::array();
    outbound.push_back(rule("any", "any"));

    (*firewall)["inbound"] = std::move(inbound);
    (*firewall)["outbound"] = std::move(outbound);
    say(log, QStringLiteral("Updated firewall rules: %1 devices allowed").arg(allowedCount));
    return true;
  } catch (const std::exception& e) {
    // Only text that is no JSON object gets here (in onText); the pipeline refuses such a
    // document first.
    say(log, kErrorPrefix + errorText(e));
    if (before) {
      doc["firewall"] = *before;
    } else {
      doc.erase("firewall");
    }
    return false;
  }
}

}  // namespace config_manip
