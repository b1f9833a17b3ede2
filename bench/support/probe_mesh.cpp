/*
 * Builds a stored configuration that points each mesh address at one loopback UDP host and saves
 * it through ConfigService. It then keeps the document as loaded back from the store, so a
 * benchmark starts from what the store returns.
 */
#include "support/probe_mesh.h"

#include "document/document.h"
#include "services/config_service.h"

ProbeMesh::ProbeMesh(int destinations, int silent, int unsafeRoutes) : store(dir.path()), hosts(destinations, silent) {
  Document map = Document::object();
  Document lighthouses = Document::array();
  for (int i = 0; i < destinations; ++i) {
    const std::string ip = "10.42." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    map[ip] = Document::array({"127.0.0.1:" + std::to_string(hosts.ports()[static_cast<size_t>(i)])});
    // The first three addresses (fewer when there are fewer destinations) serve as both
    // lighthouses and relays.
    if (i < 3) lighthouses.push_back(ip);
  }
  Document routes = Document::array();
  for (int i = 0; i < unsafeRoutes; ++i) {
    const std::string net = "172." + std::to_string(16 + i / 65536 % 16) + "." + std::to_string(i / 256 % 256) + "." +
                            std::to_string(i % 256);
    routes.push_back({{"route", net + "/32"}, {"via", "10.42.0.1"}, {"mtu", 1300}, {"metric", 100}, {"install", true}});
  }
  Document doc{{"pki", {{"ca", "ca"}, {"cert", "cert"}, {"key", "key"}}},
               {"static_host_map", map},
               {"lighthouse", {{"am_lighthouse", false}, {"hosts", lighthouses}}},
               {"relay", {{"am_relay", false}, {"relays", lighthouses}}},
               {"tsrn_ip_range", "10.42.0.0/16"},
               {"tsrn_lighthouse_names", {"lh1", "lh2", "lh3"}}};
  if (unsafeRoutes > 0) doc["tun"] = {{"dev", "nebula1"}, {"unsafe_routes", routes}};
  ConfigService::saveConfig(store, QString::fromStdString(doc.dump()));
  json = *ConfigService::loadSavedConfig(store);
}
