#pragma once

#include <QString>
#include <optional>

// The one way host and port are joined into a destination text and a port text is read, for
// every address the app writes, logs or connects to.
namespace net {

// "host:port", or "[host]:port" when the host contains a colon (an IPv6 address) and is not in
// brackets already.
QString joinHostPort(const QString& host, const QString& port);
QString joinHostPort(const QString& host, quint16 port);

// A port as written in a destination or on a command line: 1 to 65535 in decimal digits only
// (no sign, no spaces, at most five digits); none for anything else.
std::optional<quint16> parsePort(const QString& text);

}  // namespace net
