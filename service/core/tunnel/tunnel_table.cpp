/*
 * Turns the console's JSON host map into a table of the form {"tunnels": [...]}, one entry per
 * host that has a string vpnIp. Each entry also gets the static hostname the configuration lists
 * for that address in tsrn_static_host_hostnames, and the address static_host_map gives for it.
 */
#include "tunnel/tunnel_table.h"

#include <stdexcept>

namespace tunnel_table {

namespace {

// "ip:port", the address in brackets when it is IPv6.
std::string addressText(const Json& address) {
  // Returns empty when there is no string ip, which makes the host count as not direct. The port
  // is added only when it is an integer, so {"ip":"2001:db8::1","port":4242} gives
  // "[2001:db8::1]:4242".
  if (!address.is_object() || !address.contains("ip") || !address["ip"].is_string()) return {};
  std::string ip = address["ip"].get<std::string>();
  if (ip.find(':') != std::string::npos) ip = '[' + ip + ']';
  if (address.contains("port") && address["port"].is_number_integer()) ip += ':' + std::to_string(address["port"].get<int>());
  return ip;
}

std::string hostOf(const std::string& destination) {
  // A bracketed host is taken from inside the brackets: "[2001:db8::1]:4242" gives "2001:db8::1".
  // Otherwise the text before the last colon is used: "lh.example:4242" gives "lh.example". Text
  // with no colon is returned whole.
  if (!destination.empty() && destination.front() == '[') {
    const auto close = destination.find(']');
    return close == std::string::npos ? destination : destination.substr(1, close - 1);
  }
  const auto colon = destination.rfind(':');
  return colon == std::string::npos ? destination : destination.substr(0, colon);
}

// Returns the first string in object[key][member] when that is an array. Any missing or mistyped
// level gives an empty string.
std::string firstText(const Json& object, const std::string& key, const std::string& member) {
  if (!object.is_object() || !object.contains(key)) return {};
  const Json& map = object[key];
  if (!map.is_object() || !map.contains(member) || !map[member].is_array()) return {};
  for (const Json& item : map[member]) {
    if (item.is_string()) return item.get<std::string>();
  }
  return {};
}

}  // namespace

Json empty() {
  return Json{{"tunnels", Json::array()}};
}

Json fromHostMap(const QByteArray& consoleOutput, const Json& config) {
  Json hosts;
  try {
    hosts = Json::parse(consoleOutput.constBegin(), consoleOutput.constEnd());
  } catch (const nlohmann::json::exception&) {
    // Only the first 200 bytes of the answer go into the message, which keeps it short.
    throw std::runtime_error("the debug console answered with text, not the host map: " +
                             consoleOutput.left(200).trimmed().toStdString());
  }
  if (!hosts.is_array()) throw std::runtime_error("the debug console's host map is not a list");

  Json table = empty();
  for (const Json& host : hosts) {
    if (!host.is_object() || !host.contains("vpnIp") || !host["vpnIp"].is_string()) continue;
    const std::string vpnIp = host["vpnIp"].get<std::string>();
    // value falls back to null when currentRemote is absent, and addressText turns that into an
    // empty string.
    const std::string remote = addressText(host.value("currentRemote", Json()));
    Json relays = Json::array();
    if (host.contains("currentRelaysToMe") && host["currentRelaysToMe"].is_array()) {
      for (const Json& relay : host["currentRelaysToMe"]) {
        if (relay.is_string()) relays.push_back(relay);
      }
    }
    const std::string hostname = hostOf(firstText(config, "tsrn_static_host_hostnames", vpnIp));
    const std::string resolved = hostname.empty() ? std::string() : hostOf(firstText(config, "static_host_map", vpnIp));
    table["tunnels"].push_back(Json{{"vpnIp", vpnIp},
                                    {"direct", !remote.empty()},
                                    {"currentRemote", remote},
                                    {"relays", relays},
                                    {"staticHostname", hostname},
                                    {"resolvedAddress", resolved == hostname ? std::string() : resolved}});
  }
  return table;
}

}  // namespace tunnel_table
