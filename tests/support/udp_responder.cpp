/*
 * Records every datagram that arrives, and once the count reaches answerFrom replies to the sender
 * with a 16-byte datagram, at once or after replyDelayMs. When replyFrom is set, replies go out
 * through a second socket bound there, so they come from another address than the one written to.
 */
#include "support/udp_responder.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTimer>
#include <stdexcept>

#include "net/host_port.h"

UdpResponder::UdpResponder(Behaviour behaviour, const QHostAddress& address) : behaviour_(behaviour) {
  // A peer of the tests, never behind a proxy that a test sets in the environment.
  socket_.setProxy(QNetworkProxy::NoProxy);
  // Port 0 picks a free port, read back by port() and destination().
  if (!socket_.bind(address, 0)) throw std::runtime_error("responder cannot bind: " + socket_.errorString().toStdString());
  if (!behaviour_.replyFrom.isNull()) {
    replySocket_ = std::make_unique<QUdpSocket>();
    replySocket_->setProxy(QNetworkProxy::NoProxy);
    if (!replySocket_->bind(behaviour_.replyFrom, 0)) {
      throw std::runtime_error("responder cannot bind its reply socket: " + replySocket_->errorString().toStdString());
    }
  }
  QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] { onReadyRead(); });
}

QString UdpResponder::destination() const {
  return net::joinHostPort(address().toString(), port());
}

void UdpResponder::onReadyRead() {
  while (socket_.hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_.receiveDatagram();
    datagrams_.append(datagram.data());
    // received() already counts this datagram, so with answerFrom 3 the first two go unanswered
    // and the third and every later one get a reply.
    if (behaviour_.answerFrom == 0 || received() < behaviour_.answerFrom) continue;
    // What a Nebula node sends back to a stranger: a 16-byte header of type "recv error".
    QByteArray reply(16, '\0');
    reply[0] = 0x12;
    QUdpSocket* from = replySocket_ ? replySocket_.get() : &socket_;
    const QHostAddress to = datagram.senderAddress();
    const auto port = static_cast<quint16>(datagram.senderPort());
    if (behaviour_.replyDelayMs <= 0) {
      from->writeDatagram(reply, to, port);
    } else {
      QTimer::singleShot(behaviour_.replyDelayMs, from, [from, reply, to, port] { from->writeDatagram(reply, to, port); });
    }
  }
}
