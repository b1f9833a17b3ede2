/*
 * Accepts loopback TCP connections in queued batches, keys each by the owner of the client socket,
 * and either hands it to a counted HttpConnection or answers 503 at once. peers_ and open_ hold
 * the counted connections; a connection leaves them on draining or on destruction, whichever comes
 * first, and release ignores the second. draining_ separately bounds answered connections that
 * wait for their client to hang up. Connections keep references to handler_, headCheck_ and
 * limits_, so the server must outlive them.
 */
#include "http/http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include "http/http_connection.h"
#include "http/peer_owner.h"

namespace {

constexpr int kAcceptBatch = 32;
constexpr int kListenBacklog = 512;

HttpResponse roomFull() {
  return {503, HttpServer::messageBody(QStringLiteral("Too many open connections, try again"))};
}

}  // namespace

HttpServer::HttpServer(Handler handler, Limits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits) {
  // Qt takes connections from the kernel until this many wait, then leaves the rest there until
  // they are taken: with the taking queued, a flood of connections comes in batches between
  // which the clients already in are served.
  server_.setMaxPendingConnections(kAcceptBatch);
  server_.setListenBacklogSize(kListenBacklog);
  // Many newConnection signals coalesce into one queued acceptPending call until that call clears
  // the flag.
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
    if (acceptQueued_) return;
    acceptQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { acceptPending(); }, Qt::QueuedConnection);
  });
}

HttpServer::~HttpServer() {
  server_.close();
  // The connections go while the books they update still exist.
  qDeleteAll(server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
  if (!address.isLoopback()) {
    error_ = QStringLiteral("refusing to listen on %1: only loopback addresses are served").arg(address.toString());
    return false;
  }
  if (!server_.listen(address, port)) {
    error_ = server_.errorString();
    return false;
  }
  return true;
}

void HttpServer::acceptPending() {
  acceptQueued_ = false;
  // Takes connections until Qt's pending queue is empty.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Bound to loopback, so only this machine can connect; checked again in case of a
    // misconfigured listen address.
    if (!socket->peerAddress().isLoopback()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Deleting the socket also deletes its connection, a child of it.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const QByteArray peer = peer_owner::peerKey(static_cast<int>(socket->socketDescriptor()));
    // Evicting for the peer's share also frees a place in the total, since release lowers open_.
    // Example: the peer holds 10, open_ is 256, and another peer holds 40 with 3 idle: that peer's
    // oldest idle one is refused with 503 and this one is served.
    bool room = peers_.value(peer).size() < limits_.maxConnectionsPerPeer || evictIdle(peer);
    if (room && open_ >= limits_.maxConnections) {
      const std::optional<QByteArray> largest = largestPeer();
      room = largest && evictIdle(*largest);
    }
    if (room) serve(socket, peer);
    else refuse(socket);
  }
}

bool HttpServer::evictIdle(const QByteArray& peer) {
  const QList<HttpConnection*> connections = peers_.value(peer);
  // The first idle one in the list is the oldest, since serve appends.
  const auto idle = std::find_if(connections.begin(), connections.end(), [](HttpConnection* c) { return c->isIdle(); });
  if (idle == connections.end()) return false;
  // Released before the refusal, so the draining and destroyed signals that follow find nothing
  // left to remove.
  release(peer, *idle);
  (*idle)->refuse(roomFull());
  return true;
}

std::optional<QByteArray> HttpServer::largestPeer() const {
  std::optional<QByteArray> largest;
  qsizetype largestSize = 0;
  for (auto at = peers_.begin(); at != peers_.end(); ++at) {
    const bool hasIdle = std::any_of(at->begin(), at->end(), [](HttpConnection* c) { return c->isIdle(); });
    // Ties keep the first peer met in the hash's order.
    if (hasIdle && at->size() > largestSize) {
      largest = at.key();
      largestSize = at->size();
    }
  }
  return largest;
}

void HttpServer::serve(QTcpSocket* socket, const QByteArray& peer) {
  auto* connection = new HttpConnection(socket, handler_, headCheck_, limits_);
  peers_[peer].append(connection);
  ++open_;
  const auto leave = [this, peer, connection] { release(peer, connection); };
  QObject::connect(connection, &HttpConnection::draining, this, leave);
  QObject::connect(connection, &QObject::destroyed, this, leave);
  countWhileDraining(connection, socket);
  // Bytes Qt buffered before the connection subscribed would never raise readyRead again; the
  // queued emit makes it read them.
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void HttpServer::refuse(QTcpSocket* socket) {
  // A refused connection is never in peers_ or open_, yet its lingering close counts in draining_.
  auto* connection = new HttpConnection(socket, handler_, headCheck_, limits_);
  countWhileDraining(connection, socket);
  connection->refuse(roomFull());
}

void HttpServer::countWhileDraining(HttpConnection* connection, QTcpSocket* socket) {
  QObject::connect(connection, &HttpConnection::draining, this, [this, socket] {
    // Closing connections are bounded too: past the room's size they close at once.
    if (draining_ >= limits_.maxConnections) return socket->abort();
    ++draining_;
    // The count drops when the socket is destroyed, which also ends the connection.
    QObject::connect(socket, &QObject::destroyed, this, [this] { --draining_; });
  });
}

void HttpServer::release(const QByteArray& peer, HttpConnection* connection) {
  const auto found = peers_.find(peer);
  // An unknown pair is a no-op, so a second release of the same connection changes nothing.
  if (found == peers_.end() || !found->removeOne(connection)) return;
  --open_;
  if (found->isEmpty()) peers_.erase(found);
}

QByteArray HttpServer::messageBody(const QString& text) {
  return QJsonDocument(QJsonObject{{QStringLiteral("message"), text}}).toJson(QJsonDocument::Compact);
}

QByteArray HttpServer::serialize(const HttpResponse& response) {
  // Example: {404, "{}"} gives "HTTP/1.1 404 Not Found", then "Content-Length: 2", and
  // "Connection: close" because each connection carries one request.
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += response.body;
  return out;
}
