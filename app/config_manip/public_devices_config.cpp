/*
 * Rewrites a document's relay, lighthouse, static host, exit node, lighthouse name and DNS fields
 * from a public device list. One pass over the devices collects the lists; then each section is
 * replaced or created, and a section that already exists keeps its other keys. An empty device
 * list or any exception gives back the input text unchanged, so a partly edited document is never
 * returned.
 */
#include "config_manip/public_devices_config.h"

#include <QStringList>
#include <algorithm>
#include <vector>

#include "config_manip/host_port.h"
#include "config_manip/step_support.h"
#include "document/text_form.h"
#include "net/host_port.h"
#include "services/tessarine_service.h"

namespace config_manip {
namespace {

// Keeps order and duplicates; an empty list gives an empty array, which still overwrites the field
// it is stored in.
Document textArray(const QStringList& texts) {
  Document list = Document::array();
  for (const QString& text : texts) list.push_back(text.toStdString());
  return list;
}

// "a, b," with port p gives a:p and b:p; an IPv6 address gets its brackets, without which its
// own colons would be read as the port's.
QStringList publicDestinations(const QString& publicHostname, const QString& port) {
  QStringList destinations;
  for (const QString& piece : publicHostname.split(',')) {
    const QString host = piece.trimmed();
    // Empty pieces from stray commas are skipped, so ", ,a" gives one destination.
    if (!host.isEmpty()) destinations.append(net::joinHostPort(host, port));
  }
  return destinations;
}

}  // namespace

QString applyPublicDevicesConfig(const QString& configJson, const PublicDevices& devices, const LogCallback& log) {
  using namespace detail;
  // An empty list changes nothing, so relays, exit nodes and names are not cleared to empty
  // arrays.
  if (devices.empty()) {
    say(log, QStringLiteral("Empty public device list, keeping the existing configuration"));
    return configJson;
  }
  try {
    Document doc = decodeObject(configJson);
    QStringList relays;
    QStringList exitNodes;
    QStringList lighthouses;
    QStringList lighthouseNames;
    std::vector<std::pair<QString, QStringList>> staticHosts;  // in order of first appearance

    for (const Document& device : devices) {
      // Entries that are not objects, or that have no ip text, are ignored along with all their
      // flags.
      if (!device.is_object()) continue;
      const QString ip = document::fieldText(device, "ip");
      if (ip.isEmpty()) continue;
      // A device can carry several roles and is added to each list it qualifies for.
      if (document::flagSet(device, "isRelay")) relays.append(ip);
      if (document::flagSet(device, "isLighthouse")) {
        lighthouses.append(ip);
        const QString name = document::fieldText(device, "name");
        if (!name.isEmpty()) lighthouseNames.append(name);
        const QString publicHostname = document::fieldText(device, "publicHostname");
        if (!publicHostname.isEmpty()) {
          QString port = document::fieldText(device, "port");
          if (port.isEmpty()) port = kDefaultNebulaPort;
          QStringList destinations = publicDestinations(publicHostname, port);
          if (!destinations.isEmpty()) {
            // Two lighthouse entries with the same ip make one static host entry: the later one's
            // destinations replace the earlier ones, but the entry keeps its first position.
            auto known = std::find_if(staticHosts.begin(), staticHosts.end(), [&](const auto& e) { return e.first == ip; });
            if (known != staticHosts.end()) {
              known->second = std::move(destinations);
            } else {
              staticHosts.emplace_back(ip, std::move(destinations));
            }
          }
        }
      }
      if (document::flagSet(device, "isExitNode")) exitNodes.append(ip);
    }

    // An existing relay section keeps its other keys; only its relays list is replaced, possibly
    // with an empty one.
    if (Document* relay = sectionOrNull(doc, "relay")) {
      (*relay)["relays"] = textArray(relays);
    } else {
      // A missing section is created with relays in use and this device not acting as a relay.
      doc["relay"] = Document{{"am_relay", false}, {"relays", textArray(relays)}, {"use_relays", true}};
    }

    // Unlike relays and exit nodes, a list without lighthouses leaves the existing hosts in place.
    if (lighthouses.isEmpty()) {
      say(log, QStringLiteral("Device list contains no lighthouse, keeping the existing lighthouse hosts"));
    } else if (Document* lighthouse = sectionOrNull(doc, "lighthouse")) {
      (*lighthouse)["hosts"] = textArray(lighthouses);
    } else {
      doc["lighthouse"] = Document{{"am_lighthouse", false}, {"hosts", textArray(lighthouses)}};
    }

    if (!staticHosts.empty()) {
      Document* map = sectionOrNull(doc, "static_host_map");
      if (!map) {
        doc["static_host_map"] = Document::object();
        map = &doc["static_host_map"];
      }
      // Only the listed ips are written; other entries of an existing static_host_map stay.
      for (const auto& [ip, destinations] : staticHosts) (*map)[ip.toStdString()] = textArray(destinations);
    }

    // These two fields are always overwritten, with empty arrays when the list had none.
    doc["exit_nodes"] = textArray(exitNodes);
    doc["tsrn_lighthouse_names"] = textArray(lighthouseNames);

    // DNS is written only when the list names nodes; otherwise an earlier tsrn_dns_addresses
    // stays.
    const QStringList dns = TessarineService::getOrlimoNodeDNSIPs(devices);
    if (!dns.isEmpty()) {
      const QString joined = dns.join(',');
      doc["tsrn_dns_addresses"] = joined.toStdString();
      say(log, QStringLiteral("Computed DNS addresses from orlimo nodes: ") + joined);
    }

    say(log, QStringLiteral("Applied public devices config: %1 relays, %2 lighthouses, %3 exit nodes")
                 .arg(relays.size())
                 .arg(lighthouses.size())
                 .arg(exitNodes.size()));
    return encode(doc);
  } catch (const std::exception& e) {
    say(log, QStringLiteral("Error applying public devices config: ") + errorText(e));
    return configJson;
  }
}

}  // namespace config_manip
