#include "http/http_connection.h"

#include <QPointer>
#include <QTcpSocket>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Bytes that arrived in the kernel and were not read yet.
int unreadInKernel(const QTcpSocket& socket) {
  int count = 0;
  const qintptr descriptor = socket.socketDescriptor();
  if (descriptor < 0 || ::ioctl(static_cast<int>(descriptor), FIONREAD, &count) != 0) return 0;
  return count;
}

}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const HttpServer::Handler& handler,
                               const HttpServer::HeadCheck& headCheck, const HttpServer::Limits& limits)
    : QObject(socket), socket_(socket), handler_(handler), headCheck_(headCheck), limits_(limits), parser_(limits.request) {
  deadline_.setSingleShot(true);
  QObject::connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
  // The head comes in one go from every real client: a short limit for it frees a held
  // connection soon, the longer one covers a large body.
  deadline_.start(std::min(limits_.headTimeout, limits_.receiveTimeout));
  QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
  QObject::connect(socket_, &QTcpSocket::bytesWritten, this, [this] { onWritten(); });
}

bool HttpConnection::isIdle() const {
  return phase_ == Phase::receiving && !parser_.headComplete() && socket_->bytesAvailable() == 0 &&
         unreadInKernel(*socket_) == 0;
}

void HttpConnection::refuse(const HttpResponse& response) {
  socket_->readAll();
  reply(response);
}

void HttpConnection::onReadyRead() {
  // Bytes after the request are dropped unread.
  if (phase_ != Phase::receiving) return drain();
  // Never buffer more than the parser may accept: it fails the request past its limits.
  const HttpRequestParser::State state = parser_.feed(socket_->readAll());
  if (parser_.headComplete() && !headChecked_ && state != HttpRequestParser::State::failed) {
    headChecked_ = true;
    if (state == HttpRequestParser::State::incomplete) deadline_.start(limits_.receiveTimeout);
    if (headCheck_) {
      if (std::optional<HttpResponse> refusal = headCheck_(parser_.request())) return reply(*refusal);
    }
  }
  if (state == HttpRequestParser::State::failed) {
    reply({parser_.errorStatus(), HttpServer::messageBody(parser_.errorMessage())});
  } else if (state == HttpRequestParser::State::complete) {
    phase_ = Phase::handling;
    deadline_.stop();
    run(parser_.request());
  }
}

void HttpConnection::onDeadline() {
  if (phase_ == Phase::receiving) {
    reply({408, HttpServer::messageBody(QStringLiteral("The request did not arrive in time"))});
  } else {
    socket_->abort();  // the client does not take the reply, or does not hang up
  }
}

// The handler may outlive the connection (the client hangs up): the reply then goes nowhere.
QCoro::Task<void> HttpConnection::run(HttpRequest request) {
  QPointer<HttpConnection> self(this);
  HttpResponse response;
  try {
    response = co_await handler_(std::move(request));
  } catch (const std::exception& error) {
    response = {500, HttpServer::messageBody(QStringLiteral("Internal error: ") + QString::fromUtf8(error.what()))};
  }
  if (self) self->reply(response);
}

void HttpConnection::reply(const HttpResponse& response) {
  if (phase_ == Phase::replying || phase_ == Phase::draining) return;
  phase_ = Phase::replying;
  deadline_.start(limits_.sendTimeout);
  socket_->write(HttpServer::serialize(response));
  socket_->flush();
  onWritten();
}

void HttpConnection::onWritten() {
  if (phase_ != Phase::replying || socket_->bytesToWrite() > 0) return;
  phase_ = Phase::draining;
  // The client sees the end of the reply; its own bytes are still taken until it hangs up.
  ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
  deadline_.start(limits_.drainTimeout);
  emit draining();
  drain();
}

void HttpConnection::drain() {
  drained_ += socket_->readAll().size();
  // A client that keeps sending past a whole request's worth is cut off.
  if (drained_ > limits_.request.maxHeadBytes + limits_.request.maxBodyBytes) socket_->abort();
}
