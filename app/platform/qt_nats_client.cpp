#include "platform/qt_nats_client.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QUrl>

#include "document/document.h"
#include "net/host_port.h"
#include "platform/secure_random.h"

using nats_protocol::printable;

namespace {

constexpr auto kDefaultPort = 4222;
constexpr int kInboxTokenLength = 22;

// Whole or fractional seconds for messages: 1500 ms gives "1.5", 2000 ms gives "2".
QString secondsText(std::chrono::milliseconds duration) {
  return QString::number(static_cast<double>(duration.count()) / 1000.0);
}

// The bound passed is 62, the letters and digits, because sizeof also counts the string's
// terminating null.
QByteArray randomToken(int length) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray token;
  token.reserve(length);
  for (int i = 0; i < length; ++i) token += alphabet[secure_random::uniformBelow(sizeof(alphabet) - 1)];
  return token;
}

// A subject or inbox goes into a protocol line as one token: no spaces, no control characters.
QByteArray subjectToken(const QString& subject) {
  const QByteArray bytes = subject.toUtf8();
  bool valid = !bytes.isEmpty();
  for (const char c : bytes) {
    // Any byte up to and including the space, or DEL, refuses the subject, so "a b" and an empty
    // subject throw; bytes of 0x80 and above pass, since the comparison is made on the unsigned
    // value.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) valid = false;
  }
  if (!valid) throw NatsError("Invalid NATS subject \"" + subject.toStdString() + "\"");
  return bytes;
}

}  // namespace

QtNatsClient::QtNatsClient() {
  // Single shot: each operation gets exactly one timeout, restarted by beginOperation.
  deadline_.setSingleShot(true);
  QObject::connect(&deadline_, &QTimer::timeout, this, &QtNatsClient::onDeadline);
}

QtNatsClient::~QtNatsClient() {
  // No waiter is resumed from here: the contract is that nobody awaits a client being destroyed.
  abortSocket();
}

void QtNatsClient::setAcceptAnyCertificate(bool accept) {
  acceptAnyCertificate_ = accept;
}

QString QtNatsClient::serverText() const {
  return net::joinHostPort(host_, port_);
}

QCoro::Task<void> QtNatsClient::connect(QString serverUrl, NatsConnectOptions options) {
  // A client connects only once; even after close() the phase is Closed, not Idle, so a new client
  // is needed.
  if (phase_ != Phase::Idle) throw NatsError("This NATS client has already connected once");
  const QUrl url(serverUrl, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("nats") || url.host().isEmpty() || !url.path().isEmpty()) {
    throw NatsError("Invalid NATS server address \"" + serverUrl.toStdString() + "\"");
  }
  host_ = url.host();
  port_ = static_cast<quint16>(url.port(kDefaultPort));
  options_ = std::move(options);

  socket_ = new QSslSocket(this);
  socket_->setProxy(QNetworkProxy::NoProxy);  // the server is reached through the tunnel, never a proxy
  socket_->setPeerVerifyMode(acceptAnyCertificate_ ? QSslSocket::VerifyNone : QSslSocket::VerifyPeer);
  socket_->setPeerVerifyName(host_);
  QObject::connect(socket_, &QSslSocket::connected, this, &QtNatsClient::onConnected);
  QObject::connect(socket_, &QSslSocket::readyRead, this, &QtNatsClient::onReadyRead);
  QObject::connect(socket_, &QSslSocket::encrypted, this, &QtNatsClient::onEncrypted);
  QObject::connect(socket_, &QSslSocket::sslErrors, this, &QtNatsClient::onSslErrors);
  QObject::connect(socket_, &QSslSocket::errorOccurred, this, &QtNatsClient::onSocketError);
  QObject::connect(socket_, &QSslSocket::disconnected, this, &QtNatsClient::onDisconnected);

  phase_ = Phase::Connecting;
  // Armed before connectToHost so that connectTimeout covers everything up to the server's PONG;
  // the text is empty because onDeadline builds the message from the phase.
  beginOperation(Operation::Connect, options_.connectTimeout, {});
  socket_->connectToHost(host_, port_);
  co_await done_.wait();
  // failOperation stored the cause; exchange leaves operationError_ null for the next operation.
  if (operationError_) std::rethrow_exception(std::exchange(operationError_, nullptr));
}

QCoro::Task<QByteArray> QtNatsClient::request(QString subject, QByteArray payload, std::chrono::milliseconds timeout) {
  // The subject is checked before the connection state, so a bad subject throws even on a closed
  // client.
  const QByteArray subjectBytes = subjectToken(subject);
  ensureOpen();
  // Claimed before anything is sent: a request refused as busy must leave nothing on the wire.
  beginOperation(Operation::Request, timeout,
                 QStringLiteral("No reply to the NATS request on %1 within %2 s").arg(subject, secondsText(timeout)));
  const QByteArray sid = QByteArray::number(nextSid_++);
  const QByteArray inbox = "_INBOX." + randomToken(kInboxTokenLength);
  // deliver matches replies against requestSid_; it is cleared again as soon as the wait ends.
  requestSid_ = sid;
  requestSubject_ = subject;
  // The inbox is dropped by the server after the first message; UNSUB before PUB so that the
  // limit is in place before any reply can come.
  send("SUB " + inbox + ' ' + sid + "\r\nUNSUB " + sid + " 1\r\nPUB " + subjectBytes + ' ' + inbox + ' ' +
       QByteArray::number(payload.size()) + "\r\n" + payload + "\r\n");
  co_await done_.wait();
  requestSid_.clear();
  if (operationError_) {
    // A failed request's subscription may still be waiting on the server, so it is released; after
    // failConnection the socket is gone and nothing is sent.
    if (phase_ == Phase::Open) send("UNSUB " + sid + "\r\n");
    std::rethrow_exception(std::exchange(operationError_, nullptr));
  }
  // Hands over the reply and leaves reply_ empty for the next request.
  co_return std::exchange(reply_, {});
}

QCoro::Task<void> QtNatsClient::flush(std::chrono::milliseconds timeout) {
  ensureOpen();
  beginOperation(Operation::Flush, timeout,
                 QStringLiteral("No answer from the NATS server at %1 within %2 s").arg(serverText(), secondsText(timeout)));
  // handleControlLine ends a Flush on the next PONG that does not belong to the connection
  // handshake.
  send("PING\r\n");
  co_await done_.wait();
  if (operationError_) std::rethrow_exception(std::exchange(operationError_, nullptr));
}

void QtNatsClient::subscribe(const QString& subject, MessageHandler handler) {
  const QByteArray subjectBytes = subjectToken(subject);
  ensureOpen();
  // Each subscription and each request takes a fresh sid from the same counter, so handlers_ keys
  // never collide with a request's inbox.
  const QByteArray sid = QByteArray::number(nextSid_++);
  // Registered before SUB is sent so that no message can arrive for an unknown sid; abortSocket
  // clears all handlers, so subscriptions end with the connection.
  handlers_[sid] = std::move(handler);
  send("SUB " + subjectBytes + ' ' + sid + "\r\n");
}

void QtNatsClient::publish(const QString& subject, const QString& replyTo, const QByteArray& payload) {
  QByteArray line = "PUB " + subjectToken(subject) + ' ';
  // An empty replyTo leaves the field out of the PUB line.
  if (!replyTo.isEmpty()) line += subjectToken(replyTo) + ' ';
  ensureOpen();
  send(line + QByteArray::number(payload.size()) + "\r\n" + payload + "\r\n");
}

void QtNatsClient::close() {
  if (phase_ == Phase::Closed) return;
  // A client never connected has no operation to fail.
  const bool wasUsed = phase_ != Phase::Idle;
  abortSocket();
  // A failure already recorded stays as lastError_, so later calls report the original cause
  // rather than the close.
  if (lastError_.isEmpty()) lastError_ = QStringLiteral("The NATS connection is closed");
  if (wasUsed && operation_ != Operation::None) failOperation(lastError_);
}

void QtNatsClient::ensureOpen() const {
  if (phase_ == Phase::Open) return;
  // After the connection ended, callers see why; before it is open, the generic message.
  if (!lastError_.isEmpty()) throw NatsError(lastError_.toStdString());
  throw NatsError("The NATS client is not connected");
}

void QtNatsClient::send(const QByteArray& bytes) {
  // After abortSocket the pointer is null and writes are dropped silently.
  if (socket_) socket_->write(bytes);
}

// ---- operations: one at a time, each ended by the server, a failure or its deadline ----

void QtNatsClient::beginOperation(Operation operation, std::chrono::milliseconds timeout, const QString& timeoutText) {
  // Checked first, so a second concurrent call throws without touching the running operation's
  // timer, text or event.
  if (operation_ != Operation::None) throw NatsError("The NATS client is busy with another operation");
  operation_ = operation;
  timeoutText_ = timeoutText;
  operationError_ = nullptr;
  // Without the reset, the set left by the previous operation would end this wait at once.
  done_.reset();
  // A negative timeout is clamped to zero, so the deadline fires on the next turn of the event
  // loop.
  deadline_.start(std::max(timeout, std::chrono::milliseconds{0}));
}

void QtNatsClient::finishOperation() {
  // Cleared before done_ is set, so the slot is free by the time the waiter resumes and may start
  // another operation.
  operation_ = Operation::None;
  deadline_.stop();
  done_.set();
}

void QtNatsClient::failOperation(const QString& message) {
  // Without an operation the call does nothing, so only the first of several failures reaches the
  // waiter.
  if (operation_ == Operation::None) return;
  operationError_ = std::make_exception_ptr(NatsError(message.toStdString()));
  finishOperation();
}

void QtNatsClient::failConnection(const QString& message) {
  // Only the first cause is kept: later socket signals after the close leave lastError_ untouched.
  if (phase_ == Phase::Closed) return;
  lastError_ = message;
  abortSocket();
  failOperation(message);
}

void QtNatsClient::abortSocket() {
  // Set first, so processBuffer and the other handlers see Closed even when this runs inside one
  // of their calls.
  phase_ = Phase::Closed;
  deadline_.stop();
  reader_.clear();
  handlers_.clear();
  if (socket_) {
    // Cut before abort(), whose own errorOccurred and disconnected signals would otherwise call
    // back into the client.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
    // This may run inside one of the socket's own signals: the descriptor is closed now, the
    // object goes at the next turn of the event loop or with the client, whichever is first.
    socket_->deleteLater();
    socket_ = nullptr;
  }
}

// While the connection is being made, a timeout ends the connection; once Open, it fails only the
// operation and the connection stays usable.
void QtNatsClient::onDeadline() {
  switch (phase_) {
    case Phase::Connecting:
      failConnection(QStringLiteral("Could not connect to the NATS server at %1 within %2 s")
                         .arg(serverText(), secondsText(options_.connectTimeout)));
      return;
    case Phase::AwaitingInfo:
    case Phase::Handshaking:
    case Phase::AwaitingPong: {
      const QString missing = phase_ == Phase::AwaitingInfo  ? QStringLiteral("no greeting")
                              : phase_ == Phase::Handshaking ? QStringLiteral("TLS handshake not finished")
                                                             : QStringLiteral("no answer to PING");
      failConnection(QStringLiteral("The NATS server at %1 did not complete the connection within %2 s (%3)")
                         .arg(serverText(), secondsText(options_.connectTimeout), missing));
      return;
    }
    default:
      failOperation(timeoutText_);
  }
}

// ---- socket events ----

void QtNatsClient::onConnected() {
  // The deadline keeps running: the same connectTimeout now covers the greeting, any TLS handshake
  // and the PONG.
  if (phase_ == Phase::Connecting) phase_ = Phase::AwaitingInfo;
}

void QtNatsClient::onEncrypted() {
  // Acted on only during the handshake started by handleInfo; CONNECT then reports tls_required as
  // true.
  if (phase_ != Phase::Handshaking) return;
  encrypted_ = true;
  sendConnect();
}

void QtNatsClient::onSslErrors(const QList<QSslError>& errors) {
  if (acceptAnyCertificate_) {
    // Ignoring the errors inside this slot lets the handshake go on with any certificate.
    socket_->ignoreSslErrors();
    return;
  }
  QStringList texts;
  for (const QSslError& error : errors) texts.append(error.errorString());
  // Each error's text is joined with "; " into the one failure message.
  failConnection(QStringLiteral("The certificate of the NATS server at %1 is not trusted: %2").arg(serverText(), texts.join("; ")));
}

void QtNatsClient::onSocketError(QAbstractSocket::SocketError error) {
  if (!socket_) return;
  const QString reason = socket_->errorString();
  if (phase_ == Phase::Connecting) {
    failConnection(QStringLiteral("Could not connect to the NATS server at %1: %2").arg(serverText(), reason));
  } else if (phase_ == Phase::Handshaking) {
    failConnection(QStringLiteral("TLS handshake with the NATS server at %1 failed: %2").arg(serverText(), reason));
  } else if (error == QAbstractSocket::RemoteHostClosedError) {
    onDisconnected();
  } else {
    failConnection(QStringLiteral("The connection to the NATS server at %1 failed: %2").arg(serverText(), reason));
  }
}

void QtNatsClient::onDisconnected() {
  // What the server sent before closing (an -ERR, say) explains the close better.
  if (socket_ && socket_->bytesAvailable() > 0) onReadyRead();
  failConnection(QStringLiteral("The NATS server at %1 closed the connection").arg(serverText()));
}

void QtNatsClient::onReadyRead() {
  if (!socket_) return;
  reader_.append(socket_->readAll());
  processBuffer();
}

// ---- the protocol ----

void QtNatsClient::processBuffer() {
  // Stops in Handshaking: clear-text bytes must not be parsed once encryption starts, and
  // handleInfo has already emptied the reader.
  while (phase_ != Phase::Closed && phase_ != Phase::Handshaking) {
    // The flag is false only while the greeting is awaited.
    const std::optional<nats_protocol::ProtocolItem> item = reader_.next(phase_ != Phase::AwaitingInfo);
    if (!item) return;  // the rest is still on its way
    if (const auto* error = std::get_if<nats_protocol::ProtocolError>(&*item)) {
      failConnection(QStringLiteral("NATS protocol error from %1: %2").arg(serverText(), error->reason));
      return;
    }
    if (const auto* delivery = std::get_if<nats_protocol::Delivery>(&*item)) {
      deliver(*delivery);
      continue;
    }
    // A control line that closed the connection stops the loop; the reader was already cleared.
    if (!handleControlLine(std::get<nats_protocol::ControlLine>(*item))) return;
  }
}

void QtNatsClient::deliver(const nats_protocol::Delivery& delivery) {
  const NatsMessage& message = delivery.message;
  if (delivery.sid == requestSid_ && operation_ == Operation::Request) {
    // Status 503 on the request's inbox is the server's no-responders notice, enabled by
    // no_responders in CONNECT.
    if (message.status == 503) {
      failOperation(QStringLiteral("No responders are listening on %1").arg(requestSubject_));
    } else {
      reply_ = message.payload;
      finishOperation();
    }
  } else if (const auto handler = handlers_.find(delivery.sid); handler != handlers_.end()) {
    // Copied so the handler still exists if it subscribes and the map changes during the call.
    const MessageHandler call = handler->second;  // the handler may subscribe and so change the map
    call(message);
  }
}

bool QtNatsClient::handleControlLine(const nats_protocol::ControlLine& control) {
  const QByteArray& line = control.line;
  const QByteArray& op = control.op;
  const QByteArray& rest = control.rest;

  // The first line must be INFO; anything else means the peer is not a NATS server.
  if (phase_ == Phase::AwaitingInfo && op != "INFO") {
    failConnection(QStringLiteral("%1 is not a NATS server: it greeted with \"%2\"").arg(serverText(), printable(line)));
    return false;
  }
  if (op == "INFO") {
    if (phase_ == Phase::AwaitingInfo) handleInfo(rest);  // later INFOs only update cluster details
  } else if (op == "PING") {
    // Answers the server's keep-alive PING in every phase, including AwaitingPong.
    send("PONG\r\n");
  } else if (op == "PONG") {
    // The PONG to CONNECT+PING completes the connect; otherwise only a Flush waits for one, and a
    // stray PONG is ignored.
    if (phase_ == Phase::AwaitingPong) {
      phase_ = Phase::Open;
      finishOperation();
    } else if (operation_ == Operation::Flush) {
      finishOperation();
    }
  } else if (op == "+OK" || op.isEmpty()) {
    // Acknowledgements appear only in verbose mode; nothing waits for them.
  } else if (op == "-ERR") {
    QByteArray text = rest;
    // Strips the quotes NATS puts around the text: "'Authorization Violation'" becomes
    // "Authorization Violation".
    if (text.size() >= 2 && text.startsWith('\'') && text.endsWith('\'')) text = text.mid(1, text.size() - 2);
    failConnection(QStringLiteral("NATS server error: %1").arg(printable(text.trimmed())));
  } else {
    failConnection(QStringLiteral("NATS protocol error from %1: unexpected \"%2\"").arg(serverText(), printable(line)));
  }
  return phase_ != Phase::Closed;
}

void QtNatsClient::handleInfo(const QByteArray& json) {
  Document info;
  try {
    // A parse error is swallowed; the object check below then reports the greeting as unreadable.
    info = document::parseJson(json);
  } catch (const std::exception&) {
  }
  if (!info.is_object()) {
    failConnection(QStringLiteral("NATS protocol error from %1: unreadable greeting").arg(serverText()));
    return;
  }
  const auto tlsRequired = info.find("tls_required");
  // TLS is started only for a boolean true; a missing field or any other value keeps plain TCP.
  if (tlsRequired != info.end() && tlsRequired->is_boolean() && tlsRequired->get<bool>()) {
    if (!QSslSocket::supportsSsl()) {
      failConnection(QStringLiteral("The NATS server at %1 requires TLS, which is not available here").arg(serverText()));
      return;
    }
    // Handshaking stops processBuffer; onEncrypted sends CONNECT once the handshake succeeds.
    phase_ = Phase::Handshaking;
    reader_.clear();  // nothing in clear text may follow the greeting
    socket_->startClientEncryption();
    return;
  }
  sendConnect();
}

void QtNatsClient::sendConnect() {
  Document connect = Document::object();
  connect["verbose"] = options_.verbose;
  connect["pedantic"] = false;
  // False on a plain connection, true after the upgrade in handleInfo.
  connect["tls_required"] = encrypted_;
  connect["user"] = options_.user.toStdString();
  connect["pass"] = options_.password.toStdString();
  connect["lang"] = "cpp-qt";
  connect["version"] = "1.0";
  connect["protocol"] = options_.protocol;
  connect["headers"] = options_.headers;
  // Without this the server lets a request to a subject nobody listens on simply time out.
  connect["no_responders"] = options_.headers;
  // Set before the send, so the PONG that answers this PING is matched to the handshake.
  phase_ = Phase::AwaitingPong;
  // The PING makes the server confirm it accepted CONNECT: a PONG opens the connection, and an
  // -ERR fails it.
  send("CONNECT " + QByteArray::fromStdString(document::toCompactJson(connect)) + "\r\nPING\r\n");
}
