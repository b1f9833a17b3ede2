#include "net/http_exchange.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <memory>

#include "async/event.h"

namespace net {
namespace {

// How much Qt may buffer ahead of the reader; the reader drains it on every readyRead, so
// memory stays near the body's cap even when a server sends without end.
constexpr qint64 kReadAheadBytes = 256 * 1024;

// The process's one manager, owned by the application object. No proxy: the background
// service's secret must reach the loopback service and no one in between.
QPointer<QNetworkAccessManager>& managerSlot() {
  static QPointer<QNetworkAccessManager> manager;
  return manager;
}

QNetworkAccessManager& sharedManager() {
  QPointer<QNetworkAccessManager>& manager = managerSlot();
  if (!manager) {
    manager = new QNetworkAccessManager(QCoreApplication::instance());
    manager->setProxy(QNetworkProxy::NoProxy);
  }
  return *manager;
}

// The errors Qt sets for a reply that arrived whole but whose status it counts as a failure
// (400 and 418 become "invalid operation", 407 "proxy authentication required", ...). Such a
// reply is still a reply; any other error means that no complete reply came.
bool isStatusError(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
      return true;
    default:
      return false;
  }
}

// A reply is deleted from the event loop, since it may still be inside one of its own signals,
// and says nothing more to the frame that is gone.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    reply->disconnect();
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

QNetworkRequest toQtRequest(const HttpRequest& request) {
  QNetworkRequest qt(request.url);
  for (const auto& [name, value] : request.headers) {
    // A null value would drop the header; an empty one is sent as it is.
    qt.setRawHeader(name, value.isNull() ? QByteArray("") : value);
  }
  qt.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                  request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                          : QNetworkRequest::ManualRedirectPolicy);
  // Qt's transfer time-out only measures silence; the exchange has its own deadline.
  qt.setTransferTimeout(0);
  return qt;
}

QNetworkReply* send(QNetworkAccessManager& manager, const HttpRequest& request) {
  const QNetworkRequest qt = toQtRequest(request);
  if (request.method == "GET") return manager.get(qt);
  if (request.method == "POST") return manager.post(qt, request.body);
  return manager.sendCustomRequest(qt, request.method, request.body);
}

}  // namespace

void abortExchanges(std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  while (const QNetworkAccessManager* manager = managerSlot().data()) {
    bool aborted = false;
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
      if (reply->isFinished()) continue;
      reply->abort();
      aborted = true;
    }
    if (!aborted || deadline.hasExpired()) return;
    // The aborted exchanges' callers resume on the event loop and may start others.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
}

void closeConnections() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete managerSlot().data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<HttpReply> exchange(HttpRequest request) {
  const std::unique_ptr<QNetworkReply, ReplyDeleter> reply(send(sharedManager(), request));
  reply->setReadBufferSize(std::min(request.maxBodyBytes + 1, kReadAheadBytes));

  HttpReply result;
  bool tooLarge = false;
  const auto takeAvailable = [&] {
    if (tooLarge) return;
    result.body.append(reply->read(request.maxBodyBytes + 1 - result.body.size()));
    if (result.body.size() > request.maxBodyBytes) {
      tooLarge = true;
      reply->abort();
    }
  };
  async::Event finished;
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
    // A body announced larger than the cap is refused before it comes.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > request.maxBodyBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), takeAvailable);
  QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [&] { finished.set(); });

  // Resumes this frame inside the stop request; the reply is then abandoned (ReplyDeleter).
  const std::stop_callback onStop(request.stop, [&finished] { finished.setNow(); });
  if (!reply->isFinished() && !co_await finished.wait(request.timeLimit)) {
    reply->disconnect();
    reply->abort();
    throw HttpExchangeError("no complete reply within " + std::to_string(request.timeLimit.count()) + " ms");
  }
  if (request.stop.stop_requested()) throw HttpExchangeStopped();
  takeAvailable();
  if (tooLarge) {
    throw HttpExchangeError("the reply is larger than " + std::to_string(request.maxBodyBytes) + " bytes");
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || !isStatusError(reply->error())) {
    throw HttpExchangeError(reply->errorString().toStdString());
  }
  result.status = status.toInt();
  result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  co_return result;
}

}  // namespace net
