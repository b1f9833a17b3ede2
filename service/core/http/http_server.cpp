#include "http/http_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// One connection: reads the request, runs the handler, writes the reply, closes. Owned by its
// socket (a child of it), so everything goes when the socket goes.
class Connection : public QObject {
 public:
  Connection(QTcpSocket* socket, const HttpServer::Handler& handler, const HttpServer::HeadCheck& headCheck,
             const HttpServer::Limits& limits)
      : QObject(socket), socket_(socket), handler_(handler), headCheck_(headCheck), limits_(limits), parser_(limits.request) {
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
    deadline_.start(limits_.receiveTimeout);
    QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
  }

 private:
  void onReadyRead() {
    if (replying_) {
      socket_->readAll();  // anything after the request is dropped unread
      return;
    }
    // Never buffer more than the parser may accept: it fails the request past its limits.
    const HttpRequestParser::State state = parser_.feed(socket_->readAll());
    if (parser_.headComplete() && !headChecked_ && state != HttpRequestParser::State::failed) {
      headChecked_ = true;
      if (headCheck_) {
        if (std::optional<HttpResponse> refusal = headCheck_(parser_.request())) {
          reply(*refusal);
          return;
        }
      }
    }
    if (state == HttpRequestParser::State::failed) {
      reply({parser_.errorStatus(), HttpServer::messageBody(parser_.errorMessage())});
    } else if (state == HttpRequestParser::State::complete) {
      replying_ = true;
      deadline_.stop();
      run(parser_.request());
    }
  }

  void onDeadline() {
    if (!replying_) {
      reply({408, HttpServer::messageBody(QStringLiteral("The request did not arrive in time"))});
    } else {
      socket_->abort();  // the client does not take the reply
    }
  }

  // The handler may outlive the connection (the client hangs up): the reply then goes nowhere.
  QCoro::Task<void> run(HttpRequest request) {
    QPointer<Connection> self(this);
    HttpResponse response;
    try {
      response = co_await handler_(std::move(request));
    } catch (const std::exception& error) {
      response = {500, HttpServer::messageBody(QStringLiteral("Internal error: ") + QString::fromUtf8(error.what()))};
    }
    if (self) self->reply(response);
  }

  void reply(const HttpResponse& response) {
    replying_ = true;
    deadline_.start(limits_.sendTimeout);
    socket_->write(HttpServer::serialize(response));
    socket_->disconnectFromHost();  // closes once everything is written
  }

  QTcpSocket* socket_;
  const HttpServer::Handler& handler_;
  const HttpServer::HeadCheck& headCheck_;
  const HttpServer::Limits& limits_;
  HttpRequestParser parser_;
  QTimer deadline_;
  bool replying_ = false;
  bool headChecked_ = false;
};

}  // namespace

HttpServer::HttpServer(Handler handler, Limits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits) {
  server_.setMaxPendingConnections(limits_.maxConnections);
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { acceptPending(); });
}

HttpServer::~HttpServer() {
  server_.close();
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
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Bound to loopback, so only this machine can connect; checked again in case of a
    // misconfigured listen address.
    if (!socket->peerAddress().isLoopback()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    if (open_ >= limits_.maxConnections) {
      socket->write(serialize({503, messageBody(QStringLiteral("Too many open connections, try again"))}));
      socket->disconnectFromHost();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
      continue;
    }
    serve(socket);
  }
}

void HttpServer::serve(QTcpSocket* socket) {
  ++open_;
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QObject::destroyed, this, [this] { --open_; });
  new Connection(socket, handler_, headCheck_, limits_);
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

QByteArray HttpServer::messageBody(const QString& text) {
  return QJsonDocument(QJsonObject{{QStringLiteral("message"), text}}).toJson(QJsonDocument::Compact);
}

QByteArray HttpServer::serialize(const HttpResponse& response) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out += response.body;
  return out;
}
