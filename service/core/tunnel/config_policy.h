#pragma once

#include "tunnel/tunnel_config.h"

namespace tunnel_config {

// What the service lets a client's configuration make Nebula do. The client holds the pairing
// secret, not the machine: the tunnel may use the network as a device of the mesh does, and
// nothing more. Refused:
//   - `pki.ca`, `pki.cert`, `pki.key` other than the PEM text itself (a path would have the
//     service's Nebula read a file for the client);
//   - listeners beyond the tunnel's own: `stats` (prometheus) and the lighthouse's DNS server
//     (`lighthouse.serve_dns`, `lighthouse.dns`) anywhere but on loopback or the mesh address,
//     and graphite `stats` sent anywhere else;
//   - privileged ports: `listen.port`, the stats and DNS ports must be 0 or from 1024;
//   - routes that do not lead into the mesh: each `tun.unsafe_routes` entry must go via a mesh
//     address (inside `tsrn_ip_range`), each `tun.routes` entry must lie inside it.
// The `sshd` section is the service's own (forNebula replaces it). Throws ConfigError, whose
// text names the key and what is accepted.
void checkPolicy(const Json& document);

}  // namespace tunnel_config
