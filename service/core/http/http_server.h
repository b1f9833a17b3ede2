#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "http/http_message.h"
#include "http/http_request_parser.h"

// A small HTTP/1.1 server for the loopback interface: one request per connection (the reply
// closes it), time limits for receiving the request and for sending the reply so that a slow or
// silent client holds nothing for long, a cap on open connections, and requests only from
// loopback peers. Handlers run as coroutines, so a slow handler does not hold up other clients.
class HttpServer : public QObject {
  Q_OBJECT

 public:
  struct Limits {
    HttpRequestParser::Limits request;
    // From the connection's accept to the complete request.
    std::chrono::milliseconds receiveTimeout{10'000};
    // From the reply's first byte to its last one leaving.
    std::chrono::milliseconds sendTimeout{30'000};
    int maxConnections = 32;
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
  int openConnections() const { return open_; }

  // The JSON body {"message": text}.
  static QByteArray messageBody(const QString& text);
  // A whole reply as it goes on the wire.
  static QByteArray serialize(const HttpResponse& response);

 private:
  void acceptPending();
  void serve(QTcpSocket* socket);

  Handler handler_;
  HeadCheck headCheck_;
  Limits limits_;
  QTcpServer server_;
  QString error_;
  int open_ = 0;
};
