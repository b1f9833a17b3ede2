/*
 * Runs a loopback HTTP server on a port the system picks and answers each request with the stored
 * reply bytes. setReply builds the whole response once. onConnection gives each socket a buffer
 * shared with its readyRead handler, and answerRequests takes complete requests off that buffer,
 * writing one reply per request. Sockets are deleted when they disconnect.
 */
#include "reply_server.h"

#include <QTcpSocket>
#include <memory>

ReplyServer::ReplyServer() {
  QObject::connect(&server_, &QTcpServer::newConnection, this, &ReplyServer::onConnection);
  if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("the reply server cannot listen on the loopback interface");
}

QUrl ReplyServer::baseUrl() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void ReplyServer::setReply(int status, const QByteArray& contentType, const QByteArray& body) {
  QByteArray type = contentType;
  // Dropping CR and LF keeps a fuzzed type from ending the header early or adding headers.
  type.replace('\r', "").replace('\n', "");
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Reply\r\n";
  if (!type.isEmpty()) head += "Content-Type: " + type + "\r\n";
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
  reply_ = head + body;
}

void ReplyServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
      received->append(socket->readAll());
      answerRequests(socket, *received);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void ReplyServer::answerRequests(QTcpSocket* socket, QByteArray& received) {
  for (;;) {
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    qsizetype bodyLength = 0;
    for (const QByteArray& line : received.left(headEnd).split('\n')) {
      if (line.toLower().startsWith("content-length:")) bodyLength = line.mid(15).trimmed().toLongLong();
    }
    // Example: a head ending at 40 with Content-Length 5 consumes 49 bytes.
    const qsizetype end = headEnd + 4 + bodyLength;
    if (received.size() < end) return;
    received.remove(0, end);
    socket->write(reply_);
  }
}
