/*
 * Serves HTTP on a loopback port the system picks, gathers each connection's bytes until the blank
 * line ending the headers, records the request path, then answers with a copy of the reply set at
 * that moment. Each socket is a child of the server and deletes itself on disconnect, and the
 * Trickle and Endless timers are children of their socket, so they stop with it.
 */
#include "support/tiny_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <memory>
#include <stdexcept>

TinyHttpServer::TinyHttpServer() {
  // Port 0 lets the system pick a free port, which baseUrl reads back.
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("TinyHttpServer: cannot listen");
  connect(&server_, &QTcpServer::newConnection, this, &TinyHttpServer::onConnection);
}

QString TinyHttpServer::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void TinyHttpServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
      // Tested before appending, so each connection is answered once, on the chunk that completes
      // the blank line; later data is only collected.
      const bool complete = request->contains("\r\n\r\n");
      request->append(socket->readAll());
      if (complete || !request->contains("\r\n\r\n")) return;
      // The path is the second space-separated word, e.g. "/devices" from "GET /devices HTTP/1.1";
      // a request line without one records an empty path.
      const QList<QByteArray> requestLine = request->left(request->indexOf("\r\n")).split(' ');
      paths_ << QString::fromLatin1(requestLine.value(1));
      answer(socket);
    });
  }
}

void TinyHttpServer::answer(QTcpSocket* socket) {
  const Reply reply = reply_;
  if (reply.mode == Mode::Silent) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n" +
                    "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                    "\r\nConnection: close\r\n\r\n";
  if (reply.mode == Mode::Respond) {
    socket->write(head + reply.body);
    socket->disconnectFromHost();
    return;
  }
  if (reply.mode == Mode::Endless) {
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\nContent-Type: text/plain\r\n\r\n" +
                  reply.body);
    auto* pump = new QTimer(socket);
    connect(pump, &QTimer::timeout, socket, [socket] {
      // About a megabyte queued at a time: as fast as the client reads, without filling this process.
      while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
        socket->write(QByteArray(64 * 1024, '9'));
      }
    });
    pump->start(1);
    return;
  }
  socket->write(head);
  auto* timer = new QTimer(socket);
  auto sent = std::make_shared<qsizetype>(0);
  connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = reply.body] {
    if (*sent >= body.size()) {
      timer->stop();
      socket->disconnectFromHost();
      return;
    }
    // One byte per tick: a 3-byte body at 100 ms goes out over three ticks, and the fourth closes
    // the connection.
    socket->write(body.mid((*sent)++, 1));
  });
  timer->start(reply.trickleIntervalMs);
}
