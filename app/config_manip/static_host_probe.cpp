#include "config_manip/static_host_probe.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QUdpSocket>

#include "async/event.h"
#include "config_manip/host_port.h"
#include "net/host_port.h"
#include "net/ip_literal.h"
#include "platform/host_resolver.h"

namespace config_manip {
namespace {

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
  return std::chrono::milliseconds(deadline.remainingTime());
}

// An IPv4 address written as IPv6 (::ffff:a.b.c.d) cannot be reached from the IPv6-only wildcard
// socket: send to it as the IPv4 address it is.
QHostAddress plainAddress(const QHostAddress& address) {
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) return QHostAddress(v4);
  return address;
}

QCoro::Task<QHostAddress> resolveTarget(HostResolver& resolver, const QString& host, const QDeadlineTimer& deadline) {
  if (const std::optional<QHostAddress> literal = ip_literal::parse(host)) co_return *literal;
  const QList<QHostAddress> answers = co_await resolver.lookupHost(host, remaining(deadline));
  if (answers.isEmpty()) throw ProbeError("Failed to resolve host: " + host.toStdString());
  co_return answers.first();
}

}  // namespace

QByteArray probeDatagram() {
  QByteArray datagram(17, '\0');
  datagram[0] = 1;   // version 0, type 1 (message)
  datagram[1] = 1;   // subtype 1
  datagram[16] = 1;  // one byte of payload after the 16-byte header
  return datagram;
}

QCoro::Task<void> pingNebula(HostResolver& resolver, QString destination, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  const HostPort parts = splitHostPort(destination);
  if (parts.host.isEmpty()) throw std::invalid_argument("Invalid target format. Expected host:port");
  const std::optional<quint16> port = net::parsePort(parts.port);
  if (!port) throw std::invalid_argument("Invalid port number");

  const QHostAddress target = plainAddress(co_await resolveTarget(resolver, parts.host, deadline));

  // Declared before the socket, whose signals set it. A precise timer: a coarse one may end a
  // one-second wait 5 % early, and a silent host would be given up before its three seconds.
  async::Event readable(Qt::PreciseTimer);
  bool socketFailed = false;
  QUdpSocket socket;
  // Straight to the host: asking the system's proxy settings costs more than the probe itself,
  // and a proxy could at best answer in the host's place.
  socket.setProxy(QNetworkProxy::NoProxy);
  const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
  if (!socket.bind(v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4), 0)) {
    throw ProbeError("Failed to bind a UDP socket: " + socket.errorString().toStdString());
  }
  QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&readable] { readable.set(); });
  QObject::connect(&socket, &QUdpSocket::errorOccurred, &socket, [&readable, &socketFailed] {
    socketFailed = true;
    readable.set();
  });
  const QByteArray datagram = probeDatagram();
  if (socket.writeDatagram(datagram, target, *port) != datagram.size()) {
    throw ProbeError("Failed to send the probe: " + socket.errorString().toStdString());
  }

  char answer[1500];
  while (true) {
    readable.reset();
    while (socket.hasPendingDatagrams()) {
      // Any datagram counts, whatever its source or content.
      if (socket.readDatagram(answer, sizeof answer) >= 0) co_return;
      socketFailed = true;
      break;
    }
    if (socketFailed) throw ProbeError("No response received: " + socket.errorString().toStdString());
    if (deadline.hasExpired() || !co_await readable.wait(remaining(deadline))) {
      throw ProbeError("No response within " + std::to_string(limit.count()) + " ms");
    }
  }
}

QCoro::Task<bool> probeStaticHost(HostResolver& resolver, QString destination, std::chrono::milliseconds tryLimit) {
  for (int attempt = 0; attempt < kProbeTries; ++attempt) {
    try {
      co_await pingNebula(resolver, destination, tryLimit);
      co_return true;
    } catch (const std::exception&) {
      // Not answering is the expected failure; the next try starts at once.
    }
  }
  co_return false;
}

}  // namespace config_manip
