#include "platform/listener_owner.h"

#include <QStringList>
#include <exception>

namespace listener_owner {

namespace {

QString endpoint(const QHostAddress& address, quint16 port) {
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? QStringLiteral("[%1]").arg(address.toString())
                           : address.toString();
  return QStringLiteral("%1:%2").arg(host).arg(port);
}

bool isIpv4(const QHostAddress& address) {
  return address.protocol() == QAbstractSocket::IPv4Protocol;
}

// The IPv4 address behind an IPv4 address or an IPv4-mapped IPv6 address.
std::optional<quint32> ipv4Of(const QHostAddress& address) {
  bool ok = false;
  const quint32 value = address.toIPv4Address(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// The sockets that the system may hand a connection to `target`. An IPv4 socket bound to the
// address or to 0.0.0.0 takes it before any IPv6 one; only without such a socket does an IPv6
// socket on :: (dual-stack) or on the mapped address take it.
QList<Listener> takersOf(const QHostAddress& target, const QList<Listener>& listeners) {
  QList<Listener> ipv4Takers;
  QList<Listener> ipv6Takers;
  const std::optional<quint32> targetIpv4 = ipv4Of(target);
  for (const Listener& listener : listeners) {
    const QHostAddress& bound = listener.address;
    if (targetIpv4) {
      if (isIpv4(bound)) {
        if (bound.toIPv4Address() == *targetIpv4 || bound.toIPv4Address() == 0) ipv4Takers.append(listener);
      } else if (bound == QHostAddress(QHostAddress::AnyIPv6) || ipv4Of(bound) == targetIpv4 || ipv4Of(bound) == 0u) {
        ipv6Takers.append(listener);
      }
    } else if (!isIpv4(bound) && (bound == target || bound == QHostAddress(QHostAddress::AnyIPv6))) {
      ipv6Takers.append(listener);
    }
  }
  return ipv4Takers.isEmpty() ? ipv6Takers : ipv4Takers;
}

}  // namespace

std::optional<QString> refusal(const QList<QHostAddress>& targets, quint16 port, const QList<Listener>& listeners) {
  bool anyTaker = false;
  QStringList places;
  for (const QHostAddress& target : targets) {
    places.append(endpoint(target, port));
    for (const Listener& taker : takersOf(target, listeners)) {
      anyTaker = true;
      if (taker.owner == Owner::other) {
        return QStringLiteral(
                   "the program listening on %1 is not the Tessarine service: its socket belongs to %2, neither "
                   "the service's account nor this user's; nothing was sent to it")
            .arg(endpoint(target, port), taker.ownerName);
      }
    }
  }
  if (!anyTaker) return QStringLiteral("nothing listens on %1").arg(places.join(QStringLiteral(" or ")));
  return std::nullopt;
}

std::optional<QString> refusal(const QList<QHostAddress>& targets, quint16 port) {
  try {
    return refusal(targets, port, listenersOnPort(port));
  } catch (const std::exception& error) {
    return QStringLiteral("cannot tell who listens on port %1, so nothing was sent: %2")
        .arg(port)
        .arg(QString::fromUtf8(error.what()));
  }
}

}  // namespace listener_owner
