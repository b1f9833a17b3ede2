#include "document/nebula_defaults.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace document {
namespace {

Document anyRule() {
  return Document{{"host", "any"}, {"port", "any"}, {"proto", "any"}};
}

// The sections in the order they are looked at, with the values they get when absent or null.
std::vector<std::pair<std::string, Document>> defaultSections() {
  std::vector<std::pair<std::string, Document>> sections;
  sections.emplace_back("logging", Document{{"format", "text"}, {"level", "info"}});
  sections.emplace_back("listen", Document{{"host", "0.0.0.0"}, {"port", "4242"}});
  sections.emplace_back("punchy", Document{{"punch", true}, {"respond", true}});
  sections.emplace_back("tun", Document{{"dev", "nebula1"},
                                        {"disabled", false},
                                        {"drop_local_broadcast", false},
                                        {"drop_multicast", false},
                                        {"mtu", "1300"},
                                        {"routes", Document::array()},
                                        {"tx_queue", "500"},
                                        {"unsafe_routes", Document::array()}});
  Document conntrack{{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}};
  Document inbound = Document::array();
  inbound.push_back(anyRule());
  Document outbound = Document::array();
  outbound.push_back(anyRule());
  sections.emplace_back("firewall", Document{{"conntrack", std::move(conntrack)},
                                             {"inbound", std::move(inbound)},
                                             {"inbound_action", "drop"},
                                             {"outbound", std::move(outbound)},
                                             {"outbound_action", "drop"}});
  return sections;
}

}  // namespace

Document setYAMLDefaults(Document mapping) {
  if (!mapping.is_object()) {
    throw std::invalid_argument(std::string("expected a mapping at the top level, found ") + mapping.type_name());
  }
  using Entries = Document::object_t::Container;
  std::vector<std::pair<std::string, Document>> sections = defaultSections();
  // A new object of the final size: growing one in place would copy every value (its keys are
  // const, so its entries cannot move), and the whole document with them.
  auto& source = static_cast<Entries&>(mapping.get_ref<Document::object_t&>());
  Document result = Document::object();
  auto& entries = static_cast<Entries&>(result.get_ref<Document::object_t&>());
  entries.reserve(source.size() + sections.size());
  for (auto& entry : source) entries.emplace_back(entry.first, std::move(entry.second));
  for (auto& [section, value] : sections) {
    const std::string& name = section;  // clang before 16 cannot capture a structured binding in a lambda
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == name; });
    if (it == entries.end()) {
      entries.emplace_back(section, std::move(value));
    } else if (it->second.is_null()) {
      it->second = std::move(value);
    }
  }
  return result;
}

}  // namespace document
