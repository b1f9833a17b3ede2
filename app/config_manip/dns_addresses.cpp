/*
 * Picks the mesh DNS server list for a document and writes it as one comma-joined text field,
 * tsrn_dns_addresses. The text entry passes its work through detail::onText to
 * applyDNSAddressesTo, whose true or false tells whether that field was written.
 */
#include "config_manip/dns_addresses.h"

#include "config_manip/step_support.h"
#include "document/text_form.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"

namespace config_manip {

namespace {
const QString kErrorPrefix = QStringLiteral("Error applying DNS addresses: ");
}  // namespace

QString applyDNSAddresses(const SettingsStore& store, const QString& configJson, const LogCallback& log) {
  return detail::onText(configJson, log, kErrorPrefix, [&](Document& doc) { return applyDNSAddressesTo(store, doc, log); });
}

bool applyDNSAddressesTo(const SettingsStore& store, Document& doc, const LogCallback& log) {
  using namespace detail;
  try {
    const QStringList nodes = TessarineService::getOrlimoNodeDNSIPs(ConfigService::loadCachedPublicDevices(store));
    if (!nodes.isEmpty()) {
      const QString joined = nodes.join(',');
      doc["tsrn_dns_addresses"] = joined.toStdString();
      say(log, QStringLiteral("DNS addresses from orlimo nodes: ") + joined);
      return true;
    }
    // Without cached nodes, an existing non-empty value is kept and reported as no change, so the
    // lighthouse fallback never replaces it.
    const QString existing = document::fieldText(doc, "tsrn_dns_addresses");
    if (!existing.isEmpty()) {
      say(log, QStringLiteral("No cached orlimo node found, keeping existing DNS addresses: ") + existing);
      return false;
    }
    // Only a document with no value at all falls back to lighthouse addresses read from the
    // document itself.
    const QStringList lighthouses = TessarineService::getLighthouseDNSIPs(doc);
    if (!lighthouses.isEmpty()) {
      const QString joined = lighthouses.join(',');
      doc["tsrn_dns_addresses"] = joined.toStdString();
      say(log, QStringLiteral("No cached device list, bootstrapping DNS from lighthouses: ") + joined);
      return true;
    }
    say(log, QStringLiteral("No orlimo node DNS addresses known, DNS will be left untouched"));
    return false;
  } catch (const std::exception& e) {
    say(log, kErrorPrefix + errorText(e));
    return false;
  }
}

}  // namespace config_manip
