#pragma once

#include <QObject>
#include <QTimer>

#include "http/http_request_parser.h"
#include "http/http_server.h"

class QTcpSocket;

// One connection of the server: reads the request, runs the handler, writes the reply, closes.
// Owned by its socket (a child of it), so everything goes when the socket goes.
//
// Every close after a reply is a lingering one: the reply is written, the sending side is shut,
// and what the client still sends is read and dropped for a moment, so that the client reads the
// reply instead of a reset (closing with unread bytes makes the kernel send one).
class HttpConnection : public QObject {
  Q_OBJECT

 public:
  HttpConnection(QTcpSocket* socket, const HttpServer::Handler& handler, const HttpServer::HeadCheck& headCheck,
                 const HttpServer::Limits& limits);

  // Nothing of a request waits to be read and no head has arrived: closing it loses nothing.
  bool isIdle() const;
  // Answers at once with this reply (unread bytes are dropped) and closes.
  void refuse(const HttpResponse& response);

 signals:
  // The reply is out: the connection only waits for the client to hang up and no longer counts
  // against the server's room.
  void draining();

 private:
  void onReadyRead();
  void onDeadline();
  QCoro::Task<void> run(HttpRequest request);
  void reply(const HttpResponse& response);
  void onWritten();
  void drain();

  enum class Phase { receiving, handling, replying, draining };

  QTcpSocket* socket_;
  const HttpServer::Handler& handler_;
  const HttpServer::HeadCheck& headCheck_;
  const HttpServer::Limits& limits_;
  HttpRequestParser parser_;
  QTimer deadline_;
  Phase phase_ = Phase::receiving;
  bool headChecked_ = false;
  qsizetype drained_ = 0;
};
