#include "config_manip/pipeline.h"

#include "config_manip/dns_addresses.h"
#include "config_manip/exit_node.h"
#include "config_manip/firewall_rules.h"
#include "config_manip/relay_settings.h"

namespace config_manip {

QCoro::Task<QString> applyAllConfigProcessing(SettingsStore& store, HostResolver& resolver, ProcessingSettings settings,
                                              QString configJson, std::optional<QString> exitNode, LogCallback log) {
  QString json = applyExitNodeConfig(configJson, exitNode, log);
  json = applyDNSAddresses(store, json, log);
  json = applyFirewallRules(store, json, log);
  json = applyRelaySettings(store, json, log);
  json = co_await resolveStaticHostDNS(resolver, settings.lookupLimit, json, log);
  json = co_await validateStaticHosts(resolver, settings.probe, json, log);
  co_return json;
}

}  // namespace config_manip
