/*
 * Splits static-host destinations into host and port text, and tests whether an IPv4 address lies
 * in a CIDR network, both on plain strings without any name lookup.
 */
#include "config_manip/host_port.h"

#include <QStringList>

#include "net/ip_literal.h"

namespace config_manip {

HostPort splitHostPort(const QString& destination) {
  const QString text = destination.trimmed();
  if (text.startsWith('[')) {
    const qsizetype close = text.indexOf(']');
    // At least one character must sit between the brackets; "[]:4242" fails this and falls to the
    // colon rule below.
    if (close >= 2) {
      const QString host = text.mid(1, close - 1);
      const QString rest = text.mid(close + 1);
      // A port needs a colon and at least one character after the bracket; "[fd00::1]" and
      // "[fd00::1]:" get the default port, and other trailing text is dropped.
      if (rest.startsWith(':') && rest.size() > 1) return {host, rest.mid(1)};
      return {host, kDefaultNebulaPort};
    }
  }
  const qsizetype colon = text.lastIndexOf(':');
  // Several colons mark an unbracketed IPv6 address, so "fd00::1" stays whole; "host:" and ":4242"
  // also keep all their text as host, with 4242.
  if (colon <= 0 || colon == text.size() - 1 || text.count(':') > 1) return {text, kDefaultNebulaPort};
  return {text.left(colon), text.mid(colon + 1)};
}

bool isIpInCidr(const QString& ip, const QString& cidr) {
  const QStringList parts = cidr.split('/');
  if (parts.size() != 2) return false;
  bool numeric = false;
  const QString prefixText = parts[1].trimmed();
  const int prefix = prefixText.toInt(&numeric, 10);
  // Base-10 toInt refuses "24a" and empty text.
  if (!numeric || prefix < 0 || prefix > 32) return false;
  const std::optional<QHostAddress> network = ip_literal::parse(parts[0].trimmed());
  const std::optional<QHostAddress> address = ip_literal::parse(ip);
  if (!network || !address) return false;
  if (network->protocol() != QAbstractSocket::IPv4Protocol || address->protocol() != QAbstractSocket::IPv4Protocol) {
    return false;
  }
  const QByteArray a = ip_literal::bytes(*address);
  const QByteArray b = ip_literal::bytes(*network);
  int bitsLeft = prefix;
  // Compares prefix bits byte by byte: for /20, bytes 0 and 1 must match in full, then byte 2
  // shifted right by 4 compares its top four bits; /0 skips the loop and matches every IPv4
  // address.
  for (int i = 0; i < 4 && bitsLeft > 0; ++i) {
    const int n = bitsLeft < 8 ? bitsLeft : 8;
    const int shift = 8 - n;
    if ((static_cast<unsigned char>(a[i]) >> shift) != (static_cast<unsigned char>(b[i]) >> shift)) return false;
    bitsLeft -= n;
  }
  return true;
}

}  // namespace config_manip
