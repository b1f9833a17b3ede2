#pragma once

#include <QString>

namespace config_manip {

// A static-host destination split into its parts. The port stays text.
struct HostPort {
  QString host;
  QString port;
  bool operator==(const HostPort&) const = default;
};

inline const QString kDefaultNebulaPort = QStringLiteral("4242");

// Splits "host:port" or "[host]:port". Text that is not clearly one of them (a bare IPv6
// address, a lone colon at either end, several colons) is all host, with the default port.
HostPort splitHostPort(const QString& destination);

// Whether ip (exactly as written) is an IPv4 address inside the IPv4 network cidr
// ("address/prefix", prefix 0-32). Anything else, IPv6 included, is false.
bool isIpInCidr(const QString& ip, const QString& cidr);

}  // namespace config_manip
