#include "platform/ping_host.h"

#include <QStringList>

#include "net/ip_literal.h"
#include "platform/ping.h"

namespace ping_host {
namespace {

constexpr qsizetype kMaxNameLength = 253;
constexpr qsizetype kMaxLabelLength = 63;

bool isAsciiLetterOrDigit(QChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Digits only, or a hexadecimal number ("0x7f"): how the C library's address parser reads a part.
bool isNumberForm(const QString& label) {
  QString digits = label;
  int base = 10;
  if (label.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
    digits = label.mid(2);
    base = 16;
  }
  for (const QChar c : digits) {
    const bool decimal = c >= '0' && c <= '9';
    const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!decimal && !(base == 16 && hexLetter)) return false;
  }
  return true;
}

bool isHostName(QString name) {
  if (name.endsWith('.')) name.chop(1);  // a fully qualified name
  if (name.isEmpty() || name.size() > kMaxNameLength) return false;
  const QStringList labels = name.split('.');
  for (const QString& label : labels) {
    if (label.isEmpty() || label.size() > kMaxLabelLength) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (const QChar c : label) {
      if (!isAsciiLetterOrDigit(c) && c != '-') return false;
    }
  }
  // A last label that is a number makes the value an address form (possibly a short, octal or
  // hexadecimal one).
  return !isNumberForm(labels.back());
}

// What the refused value looked like, short enough for a log line.
QString shown(const QString& host) {
  constexpr qsizetype kShownLength = 64;
  return host.size() <= kShownLength ? host : host.left(kShownLength) + QStringLiteral("...");
}

}  // namespace

QString commandHost(const QString& host) {
  const std::optional<QHostAddress> address = ip_literal::parse(host);
  if (address && address->protocol() == QAbstractSocket::IPv4Protocol) return address->toString();
  if (address) throw PingHostError(QStringLiteral("Refused to ping \"%1\": only IPv4 is pinged").arg(host).toStdString());
  if (isHostName(host)) return host;
  throw PingHostError(
      QStringLiteral("Refused to ping \"%1\": not an IPv4 address or host name").arg(shown(host)).toStdString());
}

}  // namespace ping_host
