#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>

// The tunnel table that GET /tunnels serves: {"tunnels": [...]}, one entry per tunnel with
// `vpnIp`, `direct`, `currentRemote`, `relays`, `staticHostname` and `resolvedAddress`.
namespace tunnel_table {

using Json = nlohmann::ordered_json;

// Maps the output of the debug console's `list-hostmap -json` to the table; the running
// configuration gives the static host names (`tsrn_static_host_hostnames`) and the addresses
// they resolved to (`static_host_map`). Throws std::runtime_error when the output is not the
// host map (the console prints its complaints as text and exits with status 0).
Json fromHostMap(const QByteArray& consoleOutput, const Json& config);

// The table without tunnels.
Json empty();

}  // namespace tunnel_table
