#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "http/http_message.h"
#include "http/http_request_parser.h"

class HttpConnection;

// A small HTTP/1.1 server for the loopback interface: one request per connection (the reply
// closes it), requests only from loopback peers, and handlers that run as coroutines, so a slow
// handler does not hold up other clients.
//
// A client that holds connections open without asking cannot shut others out: the head must
// arrive within a short time, every user of the machine (the owner of the client's socket) has a
// share of the open connections, and when a share or the whole room is full, the user's oldest
// connection that has sent nothing yet makes room for the new one. Only when no connection can
// go is the new one refused (503).
class HttpServer : public QObject {
  Q_OBJECT

 public:
  struct Limits {
    HttpRequestParser::Limits request;
    // From the connection's accept to the end of the request's head.
    std::chrono::milliseconds headTimeout{2'000};
    // From the end of the head to the complete request (the body); the head's limit is the
    // smaller of the two.
    std::chrono::milliseconds receiveTimeout{10'000};
    // From the reply's first byte to its last one leaving.
    std::chrono::milliseconds sendTimeout{30'000};
    // How long a closing connection waits for the client to hang up after the reply.
    std::chrono::milliseconds drainTimeout{1'000};
    int maxConnections = 256;
    int maxConnectionsPerPeer = 64;
  };
  using Handler = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
  // Looks at a request's head before its body is read; a reply given here is sent at once and
  // the body is never taken in (a client that may not send one cannot make the server hold it).
  using HeadCheck = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;

  HttpServer(Handler handler, Limits limits, QObject* parent = nullptr);
  void setHeadCheck(HeadCheck check) { headCheck_ = std::move(check); }
  ~HttpServer() override;

  // Listens on a loopback address only; port 0 picks a free one. False with errorString() when
  // the address is not loopback or cannot be bound.
  bool listen(const QHostAddress& address, quint16 port);
  quint16 port() const { return server_.serverPort(); }
  QString errorString() const { return error_; }
  // Connections that count against the room: not yet answered.
  int openConnections() const { return open_; }

  // The JSON body {"message": text}.
  static QByteArray messageBody(const QString& text);
  // A whole reply as it goes on the wire.
  static QByteArray serialize(const HttpResponse& response);

 private:
  void acceptPending();
  // Makes room by closing the peer's oldest idle connection; false when none is idle.
  bool evictIdle(const QByteArray& peer);
  // The peer with the most connections among those with an idle one.
  std::optional<QByteArray> largestPeer() const;
  void serve(QTcpSocket* socket, const QByteArray& peer);
  void refuse(QTcpSocket* socket);
  void countWhileDraining(HttpConnection* connection, QTcpSocket* socket);
  void release(const QByteArray& peer, HttpConnection* connection);

  Handler handler_;
  HeadCheck headCheck_;
  Limits limits_;
  QTcpServer server_;
  QString error_;
  // The counted connections of each peer, oldest first.
  QHash<QByteArray, QList<HttpConnection*>> peers_;
  int open_ = 0;
  bool acceptQueued_ = false;
  // Answered connections that wait for their client to hang up.
  int draining_ = 0;
};
