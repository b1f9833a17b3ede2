#include "config_manip/dns_addresses.h"

#include "config_manip/step_support.h"
#include "document/text_form.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"

namespace config_manip {

QString applyDNSAddresses(const SettingsStore& store, const QString& configJson, const LogCallback& log) {
  using namespace detail;
  try {
    Document doc = decodeObject(configJson);
    const QStringList nodes = TessarineService::getOrlimoNodeDNSIPs(ConfigService::loadCachedPublicDevices(store));
    if (!nodes.isEmpty()) {
      const QString joined = nodes.join(',');
      doc["tsrn_dns_addresses"] = joined.toStdString();
      say(log, QStringLiteral("DNS addresses from orlimo nodes: ") + joined);
      return encode(doc);
    }
    const QString existing = document::fieldText(doc, "tsrn_dns_addresses");
    if (!existing.isEmpty()) {
      say(log, QStringLiteral("No cached orlimo node found, keeping existing DNS addresses: ") + existing);
      return configJson;
    }
    const QStringList lighthouses = TessarineService::getLighthouseDNSIPs(doc);
    if (!lighthouses.isEmpty()) {
      const QString joined = lighthouses.join(',');
      doc["tsrn_dns_addresses"] = joined.toStdString();
      say(log, QStringLiteral("No cached device list, bootstrapping DNS from lighthouses: ") + joined);
      return encode(doc);
    }
    say(log, QStringLiteral("No orlimo node DNS addresses known, DNS will be left untouched"));
    return configJson;
  } catch (const std::exception& e) {
    say(log, QStringLiteral("Error applying DNS addresses: ") + errorText(e));
    return configJson;
  }
}

}  // namespace config_manip
