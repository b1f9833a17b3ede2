/*
 * Parses IP literals strictly, passing IPv6 text to QHostAddress and checking and assembling
 * dotted-decimal IPv4 itself, and writes an address out as its network-order bytes.
 */
#include "net/ip_literal.h"

#include <QStringList>

namespace ip_literal {
namespace {

bool isDottedDecimal(const QString& text) {
  const QStringList parts = text.split('.');
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    if (part.isEmpty() || part.size() > 3) return false;
    for (const QChar c : part) {
      if (c < '0' || c > '9') return false;
    }
    // Each part has at most three digits, so only values from 256 to 999 reach this check.
    if (part.toInt() > 255) return false;
  }
  return true;
}

}  // namespace

std::optional<QHostAddress> parse(const QString& text) {
  if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return std::nullopt;
  if (text.contains(':')) {
    QHostAddress address;
    if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol) return address;
    return std::nullopt;
  }
  if (!isDottedDecimal(text)) return std::nullopt;
  // Parts are read as decimal: leading zeros do not switch to octal.
  const QStringList parts = text.split('.');
  quint32 value = 0;
  for (const QString& part : parts) value = (value << 8) | static_cast<quint32>(part.toInt());
  return QHostAddress(value);
}

QByteArray bytes(const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 value = address.toIPv4Address();
    QByteArray out(4, '\0');
    // Byte i takes bits 31-24 when i is 0, down to bits 7-0 when i is 3, so the most significant
    // byte comes first.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    return out;
  }
  const Q_IPV6ADDR value = address.toIPv6Address();
  return QByteArray(reinterpret_cast<const char*>(value.c), 16);
}

}  // namespace ip_literal
