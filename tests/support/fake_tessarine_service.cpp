/*
 * Runs the fake background service on QAbstractHttpServer. handleRequest() records each request,
 * checks it against the requests the app sends, then picks an answer by behaviour, secret, fixed
 * reply or the state-driven normalReply(). normalReply() dispatches by path and method to the
 * state fields and to postStart() and postConfig(); refuse() builds each error reply and fails the
 * test unless unexpected requests are allowed. A reply can be held until release(). The
 * neverAnswer, trickle and flood behaviours keep their responders and timers in member vectors, so
 * answers can stay open or arrive slowly.
 */
#include "fake_tessarine_service.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {

QString methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
  }
}

QByteArray json(const Document& doc) {
  const std::string text = document::toCompactJson(doc);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray messageBody(const QString& message) {
  return json(Document{{"message", message.toStdString()}});
}

// The request body as a JSON object; none when it is not one.
std::optional<Document> jsonObject(const QByteArray& body) {
  // Parse errors are swallowed, so malformed text and valid JSON that is not an object, such as
  // [1] or "x", both give nullopt.
  try {
    Document doc = document::parseJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (doc.is_object()) return doc;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

FakeTessarineService::FakeTessarineService(QString acceptedSecret) : acceptedSecret_(std::move(acceptedSecret)) {
  // Port 0 asks the system for a free loopback port; listen() gives 0 when it fails, which is
  // reported as a test failure rather than thrown.
  port_ = listen(QHostAddress(QHostAddress::LocalHost), 0);
  if (port_ == 0) ADD_FAILURE() << "the fake background service could not listen on the loopback interface";
  for (QTcpServer* server : servers()) {
    QObject::connect(server, &QTcpServer::newConnection, this, [this] { ++connections_; });
  }
}

FakeTessarineService::~FakeTessarineService() = default;

QString FakeTessarineService::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

// Going unreachable closes every listening server and aborts its sockets. Going reachable listens
// again only when no server is still listening, so calling it twice with true adds nothing.
void FakeTessarineService::setReachable(bool reachable) {
  bool listening = false;
  for (QTcpServer* server : servers()) {
    if (!server->isListening()) continue;
    if (reachable) {
      listening = true;
    } else {
      // Gone for good, as a stopped service is: kept-alive connections end too.
      server->close();
      for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) socket->abort();
    }
  }
  if (reachable && !listening) {
    // Asks for the previous port explicitly so that baseUrl() stays valid; a different or zero
    // result is reported as a test failure.
    if (listen(QHostAddress(QHostAddress::LocalHost), port_) != port_) {
      ADD_FAILURE() << "the fake background service could not listen again on port " << port_;
    }
    QTcpServer* server = servers().isEmpty() ? nullptr : servers().last();
    if (server) QObject::connect(server, &QTcpServer::newConnection, this, [this] { ++connections_; });
  }
}

// Keyed by the exact path with its query, replacing any earlier reply for that path; a reply set
// for "/config" does not match a request for "/config?setting=auto-connect".
void FakeTessarineService::setReply(const QString& path, int status, const QByteArray& body, const QByteArray& contentType) {
  fixedReplies_.insert(path, Reply{status, body, contentType});
}

void FakeTessarineService::setReply(const QString& path, int status, const Document& body) {
  setReply(path, status, json(body));
}

int FakeTessarineService::requestCount(const QString& path) const {
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const FakeServiceRequest& r) { return r.path == path; }));
}

// Every request is recorded before anything else, so requests made under any behaviour and with
// any secret appear in requests().
bool FakeTessarineService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  FakeServiceRequest received;
  received.method = methodName(request.method());
  const QUrl url = request.url();
  // Keeps the query in its encoded form, for example "/config?setting=auto-connect", which is what
  // fixed replies, holds and requestCount() compare against.
  received.path = url.path() + (url.hasQuery() ? QStringLiteral("?") + url.query(QUrl::FullyEncoded) : QString());
  for (const auto& [name, value] : request.headers()) {
    // Header names match case-insensitively, and when a header repeats the last value wins; an
    // absent x-secret leaves the optional empty.
    if (name.compare("x-secret", Qt::CaseInsensitive) == 0) received.secret = value;
    if (name.compare("content-type", Qt::CaseInsensitive) == 0) received.contentType = value;
  }
  received.body = request.body();
  requests_.push_back(received);
  static const QStringList known{
      QStringLiteral("GET /status"), QStringLiteral("GET /version"), QStringLiteral("GET /logs"),
      QStringLiteral("GET /tunnels"), QStringLiteral("GET /config?setting=auto-connect"), QStringLiteral("POST /start"),
      QStringLiteral("POST /stop"), QStringLiteral("POST /config")};
  // Matched on method, path and query together, so "GET /config?setting=other" or "DELETE /status"
  // fails the test here, before any answer is chosen.
  if (unexpectedRequestsFail_ && !known.contains(received.method + ' ' + received.path)) {
    ADD_FAILURE() << "the fake background service got an unknown request: " << received.method.toStdString() << " "
                  << received.path.toStdString();
  }

  QHttpServerResponder responder = makeResponder(request, socket);
  std::optional<Reply> reply;
  // The branches before the secret check ignore the secret, the fixed replies and the state;
  // echoSecret and normal fall through to the last three branches.
  if (behaviour_ == Behaviour::neverAnswer) {
    // The responder is moved into heldResponders_ and never written, so the connection stays open
    // with no answer until the fake is destroyed.
    heldResponders_.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
  } else if (behaviour_ == Behaviour::trickle) {
    trickle(std::move(responder));
  } else if (behaviour_ == Behaviour::endlessBody || behaviour_ == Behaviour::oversizedBody) {
    flood(std::move(responder), behaviour_ == Behaviour::oversizedBody);
  } else if (behaviour_ == Behaviour::rejectSecret) {
    reply = Reply{401, messageBody(QStringLiteral("Unauthorized: missing or wrong secret"))};
  } else if (behaviour_ == Behaviour::nonJsonOk) {
    reply = Reply{200, QByteArrayLiteral("<html>not json</html>"), QByteArrayLiteral("text/html")};
  } else if (behaviour_ == Behaviour::errorWithoutMessage) {
    reply = Reply{500, json(Document{{"error", "internal"}})};
  } else if (received.secret != acceptedSecret_.toUtf8()) {
    reply = Reply{401, messageBody(QStringLiteral("Unauthorized: missing or wrong secret"))};
  } else if (fixedReplies_.contains(received.path)) {
    reply = fixedReplies_.value(received.path);
  } else {
    reply = normalReply(received);
  }
  // Rewrites whatever the secret, fixed or normal branch chose, the 401 included.
  if (reply && behaviour_ == Behaviour::echoSecret) reply = withEchoedSecret(*reply, received.secret.value_or(""));
  // Checked only when there is a reply, so behaviours that produce none leave holds pending.
  // removeOne consumes one pending hold for the exact path; the request's effects, such as the
  // status change of a POST /start, have already happened, and only the write is delayed.
  if (reply && holdPaths_.removeOne(received.path)) {
    heldReplies_.push_back({received.path, std::make_unique<QHttpServerResponder>(std::move(responder)), *reply});
  } else if (reply) {
    responder.write(reply->body, {{"Content-Type", reply->contentType}},
                    static_cast<QHttpServerResponder::StatusCode>(reply->status));
  }
  emit requestReceived(received.path);
  return true;
}

// Searches from the front, where the earliest held reply sits, and writes it with its stored
// status and headers; returns false when nothing is held for the path.
bool FakeTessarineService::release(const QString& path) {
  const auto held = std::find_if(heldReplies_.begin(), heldReplies_.end(), [&](const HeldReply& h) { return h.path == path; });
  if (held == heldReplies_.end()) return false;
  held->responder->write(held->reply.body, {{"Content-Type", held->reply.contentType}},
                         static_cast<QHttpServerResponder::StatusCode>(held->reply.status));
  heldReplies_.erase(held);
  return true;
}

int FakeTessarineService::heldCount(const QString& path) const {
  return static_cast<int>(
      std::count_if(heldReplies_.begin(), heldReplies_.end(), [&](const HeldReply& h) { return h.path == path; }));
}

QStringList FakeTessarineService::requestPaths() const {
  QStringList paths;
  for (const FakeServiceRequest& request : requests_) paths.append(request.path);
  return paths;
}

void FakeTessarineService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  ADD_FAILURE() << "the fake background service got a request it cannot handle: " << request.url().toString().toStdString();
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

// Splits the recorded path at '?', and left(-1) keeps the whole path when there is no query; for
// example, "/config?setting=auto-connect" gives "/config" and the query "setting=auto-connect".
FakeTessarineService::Reply FakeTessarineService::normalReply(const FakeServiceRequest& request) {
  const qsizetype queryStart = request.path.indexOf('?');
  const QString path = request.path.left(queryStart);
  const QUrlQuery query(queryStart < 0 ? QString() : request.path.mid(queryStart + 1));
  const QString& method = request.method;
  const auto ok = [](const Document& body) { return Reply{200, json(body)}; };
  // Only the statuses "connected" and "connecting" count as running; any other text does not,
  // including one a test sets.
  const bool tunnelRunning = status_ == QStringLiteral("connected") || status_ == QStringLiteral("connecting");
  if (path == QStringLiteral("/status") && method == QStringLiteral("GET")) return ok({{"message", status_.toStdString()}});
  if (path == QStringLiteral("/version") && method == QStringLiteral("GET")) return ok({{"message", version_.toStdString()}});
  if (path == QStringLiteral("/logs") && method == QStringLiteral("GET")) {
    return ok({{"message", "ok"}, {"data", logLines_.join('\n').toStdString()}});
  }
  if (path == QStringLiteral("/tunnels") && method == QStringLiteral("GET")) {
    // The table as the test set it, whatever the status, so that a test need not connect first.
    return ok({{"message", tunnelRunning ? "ok" : "No tunnel is running"}, {"data", document::toCompactJson(tunnels_)}});
  }
  if (path == QStringLiteral("/config") && method == QStringLiteral("GET")) {
    const QString setting = query.queryItemValue(QStringLiteral("setting"), QUrl::FullyDecoded);
    if (setting == QStringLiteral("auto-connect")) {
      return ok({{"message", autoConnect_ ? "auto-connect=true" : "auto-connect=false"}});
    }
    // An empty or absent setting gives "Missing ?setting=", and any other name gives "Unknown
    // setting: <name>", both as 400 refusals.
    return refuse(request, 400, setting.isEmpty() ? QStringLiteral("Missing ?setting=") : QStringLiteral("Unknown setting: ") + setting);
  }
  if (path == QStringLiteral("/config") && method == QStringLiteral("POST")) return postConfig(request);
  if (path == QStringLiteral("/start") && method == QStringLiteral("POST")) return postStart(request);
  if (path == QStringLiteral("/stop") && method == QStringLiteral("POST")) {
    status_ = QStringLiteral("disconnected");
    return ok({{"message", "Tunnel stopped"}});
  }
  static const QStringList known{QStringLiteral("/status"), QStringLiteral("/version"), QStringLiteral("/logs"),
                                 QStringLiteral("/tunnels"), QStringLiteral("/config"), QStringLiteral("/start"),
                                 QStringLiteral("/stop")};
  // A known path with the wrong method gives 405 and an unknown path gives 404, for example "PUT
  // /status" and "GET /other".
  if (known.contains(path)) return refuse(request, 405, QStringLiteral("Method %1 is not allowed on %2").arg(method, path));
  return refuse(request, 404, QStringLiteral("Unknown request: %1 %2").arg(method, path));
}

// "config" must be a string whose text is itself a JSON object: {"config":"{\"a\":1}"} passes,
// while {"config":{"a":1}} and {"config":"[1]"} are refused with 400.
FakeTessarineService::Reply FakeTessarineService::postStart(const FakeServiceRequest& request) {
  const std::optional<Document> body = jsonObject(request.body);
  if (!body) return refuse(request, 400, QStringLiteral("The request body is not a JSON object"));
  if (!body->contains("config") || !(*body)["config"].is_string()) {
    return refuse(request, 400, QStringLiteral("\"config\" must be the configuration as text"));
  }
  const std::string config = (*body)["config"].get<std::string>();
  if (!jsonObject(QByteArray::fromStdString(config))) {
    return refuse(request, 400,
                  QStringLiteral("Invalid configuration: config is not a JSON document (the processed configuration "
                                 "document is expected)"));
  }
  // Status and lastConfig change only after every check has passed, so a refused start leaves both
  // as they were.
  lastConfig_ = QString::fromStdString(config);
  status_ = QStringLiteral("connected");
  return Reply{200, messageBody(QStringLiteral("Tunnel started"))};
}

FakeTessarineService::Reply FakeTessarineService::postConfig(const FakeServiceRequest& request) {
  const std::optional<Document> body = jsonObject(request.body);
  if (!body) return refuse(request, 400, QStringLiteral("The request body is not a JSON object"));
  if (body->value("setting", Document()) != Document("auto-connect")) {
    return refuse(request, 400, QStringLiteral("Unknown setting; only \"auto-connect\" can be set"));
  }
  const Document value = body->value("value", Document());
  // The value must be the string "true" or "false"; JSON booleans are refused, so
  // {"setting":"auto-connect","value":true} gets a 400.
  if (value != Document("true") && value != Document("false")) {
    return refuse(request, 400, QStringLiteral("The auto-connect value must be the text \"true\" or \"false\""));
  }
  autoConnect_ = value == Document("true");
  return Reply{200, messageBody(autoConnect_ ? QStringLiteral("auto-connect=true") : QStringLiteral("auto-connect=false"))};
}

FakeTessarineService::Reply FakeTessarineService::refuse(const FakeServiceRequest& request, int status, const QString& message) {
  // Each refusal fails the running test unless allowUnexpectedRequests() was called; the reply is
  // sent either way.
  if (unexpectedRequestsFail_) {
    ADD_FAILURE() << "the fake background service got a request it did not expect: " << request.method.toStdString()
                  << " " << request.path.toStdString() << " " << request.body.toStdString() << " (" << message.toStdString()
                  << ")";
  }
  return Reply{status, messageBody(message)};
}

void FakeTessarineService::trickle(QHttpServerResponder&& responder) {
  // The body is {"message":"connected" followed by 200 spaces and "}, 223 bytes of compact JSON,
  // so at one byte per 50 ms it takes about 11 seconds.
  const QByteArray body = messageBody(QStringLiteral("connected") + QString(200, ' '));
  auto held = std::make_unique<QHttpServerResponder>(std::move(responder));
  QHttpServerResponder* out = held.get();
  QPointer<QTcpSocket> socket = out->socket();
  out->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
  // The headers, with the full Content-Length, are written at once, so the client knows the body
  // is unfinished while the bytes trickle in.
  out->writeHeaders({{"Content-Type", "application/json"}, {"Content-Length", QByteArray::number(body.size())}});
  // Moved into heldResponders_ so that out stays valid for the timer; the QPointer lets the timer
  // notice a closed socket and stop.
  heldResponders_.push_back(std::move(held));
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(50);
  qsizetype sent = 0;
  QObject::connect(timer.get(), &QTimer::timeout, this, [out, socket, body, sent, t = timer.get()]() mutable {
    if (!socket || sent >= body.size()) {
      t->stop();
      return;
    }
    out->writeBody(body.constData() + sent, 1);
    ++sent;
  });
  timer->start();
  trickleTimers_.push_back(std::move(timer));
}

void FakeTessarineService::flood(QHttpServerResponder&& responder, bool announceLength) {
  auto held = std::make_unique<QHttpServerResponder>(std::move(responder));
  QHttpServerResponder* out = held.get();
  QPointer<QTcpSocket> socket = out->socket();
  out->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
  if (announceLength) {
    // Announces 64 GiB while the timer keeps sending. In the other branch there is no length, so
    // Connection: close makes the body end only when the connection closes.
    out->writeHeaders({{"Content-Type", "application/json"}, {"Content-Length", "68719476736"}});
  } else {
    out->writeHeaders({{"Content-Type", "application/json"}, {"Connection", "close"}});
  }
  // The body opens a JSON string that is never closed, so no prefix of it parses as JSON.
  out->writeBody("{\"message\":\"");
  heldResponders_.push_back(std::move(held));
  // Keeps about a megabyte queued: as fast as the client reads, without filling this process.
  auto timer = std::make_unique<QTimer>();
  const QByteArray chunk(64 * 1024, 'x');
  QObject::connect(timer.get(), &QTimer::timeout, this, [out, socket, chunk, t = timer.get()] {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
      t->stop();
      return;
    }
    while (socket->bytesToWrite() < 1024 * 1024) out->writeBody(chunk);
  });
  timer->start(1);
  trickleTimers_.push_back(std::move(timer));
}

// String values get " (x-secret <secret>)" appended and other values are copied as they are. For
// {"message":"ok"} and secret s, the result is {"message":"ok (x-secret
// s)","received":["s",{"x-secret":"s"}],"s":"the secret as a key"}. A body that is not a JSON
// object is returned unchanged.
FakeTessarineService::Reply FakeTessarineService::withEchoedSecret(Reply reply, const QByteArray& secret) {
  const std::optional<Document> body = jsonObject(reply.body);
  if (!body) return reply;
  Document echoed = Document::object();
  const std::string text = secret.toStdString();
  for (const auto& [key, value] : body->items()) {
    echoed[key] = value.is_string() ? Document(value.get<std::string>() + " (x-secret " + text + ")") : value;
  }
  echoed["received"] = Document::array({text, Document{{"x-secret", text}}});
  echoed[text] = "the secret as a key";
  reply.body = json(echoed);
  return reply;
}
