/*
 * Joins a host and port into destination text, bracketing a bare IPv6 host, and reads a port text
 * strictly as decimal digits.
 */
#include "net/host_port.h"

namespace net {

QString joinHostPort(const QString& host, const QString& port) {
  const bool bracketed = host.startsWith('[') && host.endsWith(']');
  // Example: host "::1" and port "22" give "[::1]:22", while "[::1]" is used as it stands.
  if (host.contains(':') && !bracketed) return '[' + host + QStringLiteral("]:") + port;
  return host + ':' + port;
}

QString joinHostPort(const QString& host, quint16 port) {
  return joinHostPort(host, QString::number(port));
}

std::optional<quint16> parsePort(const QString& text) {
  if (text.isEmpty() || text.size() > 5) return std::nullopt;
  for (const QChar c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int port = text.toInt();
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<quint16>(port);
}

}  // namespace net
