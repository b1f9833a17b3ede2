#include "services/desktop_vpn_service.h"

#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

#include "async/sleep.h"
#include "console.h"
#include "error_text.h"
#include "errors.h"
#include "net/http_exchange.h"
#include "platform/listener_owner.h"
#include "services/config_service.h"

namespace {

const QString kLogPrefix = QStringLiteral("[DesktopVpnService] ");
const QString kMask = QStringLiteral("********");
const std::string kMaskStd = "********";
const QString kEmptyTunnelTable = QStringLiteral(R"({"tunnels":[]})");
const QString kNotRunningMessage = QStringLiteral("The background service is not running");

// How a failed status read found the service: it refused the secret, or gave no answer at all.
// Any other refusal is still an answer.
VpnService::Reach reachAfterFailure(const std::exception& failure) {
  const auto* request = dynamic_cast<const ServiceRequestError*>(&failure);
  if (!request || request->code() != "REQUEST_FAILED") return VpnService::Reach::notRunning;
  const QString lower = QString::fromStdString(request->message()).toLower();
  const bool secretRefused = lower.contains(QStringLiteral("unauthorized")) || lower.contains(QStringLiteral("secret"));
  return secretRefused ? VpnService::Reach::pairedElsewhere : VpnService::Reach::answering;
}

QString fromStd(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The reply's message as the lines show it: the text itself, "null" when absent.
QString messageForLog(const Document& reply) {
  const auto it = reply.find("message");
  if (it == reply.end()) return QStringLiteral("null");
  if (it->is_string()) return fromStd(it->get<std::string>());
  return fromStd(document::toCompactJson(*it));
}

// The explanation of a rejected request: the reply's message, "Unknown error" when it has none.
std::string messageForError(const Document& reply) {
  const auto it = reply.find("message");
  if (it == reply.end() || it->is_null()) return "Unknown error";
  if (it->is_string()) return it->get<std::string>();
  return document::toCompactJson(*it);
}

// The reply's field as text; throws when it is absent or of another type.
QString textField(const Document& reply, const char* field, const char* operation) {
  const auto it = reply.find(field);
  if (it == reply.end() || !it->is_string()) {
    throw ServiceFailure(QStringLiteral("The service's %1 reply has no text field \"%2\"")
                             .arg(QLatin1String(operation), QLatin1String(field))
                             .toStdString());
  }
  return fromStd(it->get<std::string>());
}

// The failure of a reply over the cap, in the words of the exchange's own cap.
std::runtime_error replyTooLarge() {
  return std::runtime_error("the reply is larger than " + std::to_string(kMaxServiceReplyBytes) + " bytes");
}

// The addresses that a connection to the service's host may go to.
QList<QHostAddress> addressesOf(const QUrl& url) {
  if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
    return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
  }
  const QHostAddress address(url.host());
  if (address.isNull()) throw std::runtime_error("the service's address is not an address of this machine: " + url.host().toStdString());
  return {address};
}

// Nothing goes to a socket on the service's port that the service does not own. The check comes
// right before each exchange: while the service listens, no other account can bind its address
// and port, so only a service that stops in between leaves a moment in which the port changes
// hands.
void checkListener(const QUrl& url) {
  const std::optional<QString> refused = listener_owner::refusal(addressesOf(url), static_cast<quint16>(url.port(80)));
  if (refused) throw std::runtime_error(refused->toStdString());
}

// The reply body as UTF-8 JSON text, decoded from the charset that its Content-Type names (UTF-8
// when none). A body in another charset may grow on the way: the cap holds for the text too.
QByteArray decodeBody(const QByteArray& body, const QByteArray& contentType) {
  QByteArray charset = "utf-8";
  for (const QByteArray& param : contentType.split(';')) {
    const QByteArray p = param.trimmed();
    if (p.toLower().startsWith("charset=")) {
      charset = p.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) charset = charset.mid(1, charset.size() - 2);
    }
  }
  QStringDecoder decoder(charset.constData());
  if (!decoder.isValid()) throw std::runtime_error("unsupported charset in the reply: " + charset.toStdString());
  const QByteArray utf8 = QString(decoder.decode(body)).toUtf8();
  if (utf8.size() > kMaxServiceReplyBytes) throw replyTooLarge();
  return utf8;
}

// The secret replaced in every text of a reply (values and keys), wherever it appears.
void maskSecretIn(Document& node, const std::string& plain) {
  const auto maskText = [&plain](std::string& text) {
    for (size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, at + kMaskStd.size())) {
      text.replace(at, plain.size(), kMaskStd);
    }
  };
  if (node.is_string()) {
    maskText(node.get_ref<std::string&>());
  } else if (node.is_array()) {
    for (Document& item : node) maskSecretIn(item, plain);
  } else if (node.is_object()) {
    auto& object = node.get_ref<Document::object_t&>();
    bool keyCarriesSecret = false;
    for (auto& [key, value] : object) {
      keyCarriesSecret = keyCarriesSecret || key.find(plain) != std::string::npos;
      maskSecretIn(value, plain);
    }
    if (!keyCarriesSecret) return;
    // Keys cannot change in place: the object is rebuilt in its order (appended, not searched).
    Document::object_t rebuilt;
    for (auto& [key, value] : object) {
      std::string name = key;
      maskText(name);
      rebuilt.Document::object_t::Container::emplace_back(std::move(name), std::move(value));
    }
    object = std::move(rebuilt);
  }
}

}  // namespace

DesktopVpnService::DesktopVpnService(SettingsStore& store, ProcessRunner& runner, DesktopVpnServiceOptions options,
                                     QObject* parent)
    : VpnService(parent), store_(store), runner_(runner), options_(std::move(options)) {}

DesktopVpnService::~DesktopVpnService() = default;

QString DesktopVpnService::maskSecret(QString text, const QString& secret) {
  if (!secret.isEmpty()) text.replace(secret, kMask);
  return text;
}

void DesktopVpnService::logLine(const QString& line, const QString& secret) {
  console::printLine(kLogPrefix + maskSecret(line, secret));
}

void DesktopVpnService::log(const QString& line) const {
  logLine(line, secret_);
}

QString DesktopVpnService::masked(QString text) const {
  return maskSecret(std::move(text), secret_);
}

QCoro::Task<Document> DesktopVpnService::sendRequest(QString method, QString path, std::optional<Document> body,
                                                     std::stop_token stop) {
  // Everything this routine needs is copied first: it does not touch the object after a wait.
  const QString secret = secret_;
  const auto print = [secret](const QString& line) { logLine(line, secret); };

  print(QStringLiteral("Sending %1 request to %2").arg(method, path));
  net::HttpRequest request;
  request.url = QUrl(options_.baseUrl + path);
  request.timeLimit = options_.requestTimeout;
  request.maxBodyBytes = kMaxServiceReplyBytes;
  request.stop = std::move(stop);
  // An empty secret still goes out, as an empty header.
  request.headers.append({QByteArrayLiteral("x-secret"), secret.toUtf8()});
  const QString lowerMethod = method.toLower();
  if (lowerMethod == QStringLiteral("post")) {
    request.method = QByteArrayLiteral("POST");
    request.headers.append({QByteArrayLiteral("Content-Type"), body ? QByteArrayLiteral("application/json; charset=utf-8")
                                                                   : QByteArrayLiteral("application/json")});
    if (body) {
      const std::string json = document::toCompactJson(*body);
      request.body = QByteArray(json.data(), static_cast<qsizetype>(json.size()));
    }
  }

  try {
    if (lowerMethod != QStringLiteral("get") && lowerMethod != QStringLiteral("post")) {
      throw ServiceFailure(("Unsupported HTTP method: " + method).toStdString());
    }
    checkListener(request.url);
    const net::HttpReply reply = co_await net::exchange(std::move(request));
    // Every reply is read whole before its status decides, and the secret is masked in it
    // wherever it appears, so that no caller can print it.
    Document decoded = document::parseJson(decodeBody(reply.body, reply.contentType));
    if (!decoded.is_object()) throw std::runtime_error("the reply is not a JSON object");
    if (!secret.isEmpty()) maskSecretIn(decoded, secret.toStdString());

    if (reply.status == 200) {
      print(QStringLiteral("Request successful: ") + messageForLog(decoded));
      co_return decoded;
    }
    print(QStringLiteral("Request failed: ") + messageForLog(decoded));
    throw ServiceRequestError("REQUEST_FAILED", messageForError(decoded));
  } catch (const ServiceRequestError& error) {
    print(QStringLiteral("Request error: ") + errorText(error));
    throw;
  } catch (const net::HttpExchangeStopped&) {
    throw;  // its caller is going away and asks for nothing more
  } catch (const std::exception& error) {
    print(QStringLiteral("Request error: ") + errorText(error));
    throw ServiceRequestError("NETWORK_ERROR",
                              "Failed to communicate with service: " + maskSecret(errorText(error), secret).toStdString());
  }
}

QCoro::Task<void> DesktopVpnService::initialize() {
  QPointer<DesktopVpnService> self(this);
  console::printLine(QStringLiteral("Handling Secrets"));
  secret_ = ConfigService::getOrGenerateSecret(store_);
  log(QStringLiteral("Secret retrieved or generated."));
  log(QStringLiteral("Initializing DesktopVpnService..."));
  co_await ensureServiceInstalled();
  if (!self) co_return;
  // Reported too, so that it follows whatever an earlier poll found.
  setReach(pairingRejected_ ? Reach::pairedElsewhere : Reach::answering);
  startStatusPolling();
  log(QStringLiteral("DesktopVpnService initialized."));
}

void DesktopVpnService::useStoredSecret() {
  secret_ = ConfigService::getOrGenerateSecret(store_);
}

QCoro::Task<void> DesktopVpnService::connect(QString config) {
  const QString secret = secret_;  // the object may be gone once the reply is in
  log(QStringLiteral("Connecting with config..."));
  Document body = Document::object();
  body["config"] = config.toStdString();
  co_await sendRequest(QStringLiteral("POST"), QStringLiteral("/start"), std::move(body));
  logLine(QStringLiteral("Connected successfully."), secret);
}

QCoro::Task<void> DesktopVpnService::disconnect() {
  QPointer<DesktopVpnService> self(this);
  const std::chrono::milliseconds pause = options_.disconnectPause;
  const QString secret = secret_;
  log(QStringLiteral("Disconnecting..."));
  try {
    co_await sendRequest(QStringLiteral("POST"), QStringLiteral("/stop"));
    co_await async::sleepFor(pause);
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Error during disconnect: ") + errorText(error), secret);
  }
  logLine(QStringLiteral("Disconnected."), self ? self->secret_ : secret);
}

QCoro::Task<QString> DesktopVpnService::getStatus() {
  log(QStringLiteral("Getting status..."));
  const QString secret = secret_;
  const Document reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/status"));
  const QString status = textField(reply, "message", "status");
  logLine(QStringLiteral("Status: ") + status, secret);
  co_return status;
}

QCoro::Task<QString> DesktopVpnService::getLogs() {
  const Document reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/logs"));
  if (!reply.contains("data")) co_return QString();
  co_return textField(reply, "data", "logs");
}

QCoro::Task<QString> DesktopVpnService::getTunnelStatus(std::stop_token stop) {
  const QString secret = secret_;
  try {
    const Document reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/tunnels"), std::nullopt, std::move(stop));
    const auto data = reply.find("data");
    if (data != reply.end() && data->is_string() && !data->get<std::string>().empty()) {
      co_return fromStd(data->get<std::string>());
    }
  } catch (const net::HttpExchangeStopped&) {
    // Stopped by the caller: nothing to report.
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Tunnel status unavailable: ") + errorText(error), secret);
  }
  co_return kEmptyTunnelTable;
}

QCoro::Task<bool> DesktopVpnService::getAutoConnect() {
  const QString secret = secret_;
  log(QStringLiteral("Getting auto-connect setting..."));
  const Document reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/config?setting=auto-connect"));
  const QString message = textField(reply, "message", "auto-connect");
  if (!message.contains(QStringLiteral("auto-connect="))) {
    logLine(QStringLiteral("Failed to parse auto-connect setting, defaulting to false."), secret);
    co_return false;
  }
  const bool enabled = message.split('=').value(1).toLower() == QStringLiteral("true");
  logLine(QStringLiteral("Auto-connect is %1.").arg(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")),
               secret);
  co_return enabled;
}

QCoro::Task<void> DesktopVpnService::setAutoConnect(bool enabled) {
  const QString secret = secret_;
  const QString value = enabled ? QStringLiteral("true") : QStringLiteral("false");
  log(QStringLiteral("Setting auto-connect to %1...").arg(value));
  Document body = Document::object();
  body["setting"] = "auto-connect";
  body["value"] = value.toStdString();
  co_await sendRequest(QStringLiteral("POST"), QStringLiteral("/config"), std::move(body));
  logLine(QStringLiteral("Auto-connect set to %1.").arg(value), secret);
}

void DesktopVpnService::dispose() {
  log(QStringLiteral("Disposing DesktopVpnService..."));
  statusTimer_.reset();
  if (!streamsClosed_) {
    streamsClosed_ = true;
    // Queued like the events, so that listeners see every event added before the close.
    QMetaObject::invokeMethod(this, [this] { emit streamsClosed(); }, Qt::QueuedConnection);
  }
  log(QStringLiteral("Disposed."));
}

void DesktopVpnService::startStatusPolling() {
  log(QStringLiteral("Starting status polling..."));
  statusTimer_ = std::make_unique<QTimer>();
  statusTimer_->setInterval(options_.statusPollInterval);
  QObject::connect(statusTimer_.get(), &QTimer::timeout, this, [this] {
    // Ticks do not wait for each other: each one compares when its own reply arrives.
    pollStatusOnce();
  });
  statusTimer_->start();
}

QCoro::Task<void> DesktopVpnService::pollStatusOnce() {
  QPointer<DesktopVpnService> self(this);
  QString status = QStringLiteral("disconnected");
  Reach reach = Reach::answering;
  try {
    const Document reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/status"));
    const auto message = reply.find("message");
    if (message != reply.end() && message->is_string()) status = fromStd(message->get<std::string>());
  } catch (const std::exception& failure) {
    // The service cannot be asked: it counts as disconnected (sendRequest has logged why).
    reach = reachAfterFailure(failure);
  }
  if (!self) co_return;
  try {
    setReach(reach);
    if (status != lastStatus_) {
      addStatus(status);
      log(QStringLiteral("Status changed: ") + status);
      lastStatus_ = status;
    }
  } catch (const std::exception& error) {
    log(QStringLiteral("Error reading status: ") + errorText(error));
  }
}

void DesktopVpnService::setReach(Reach reach) {
  if (reach == reach_ || streamsClosed_) return;
  reach_ = reach;
  const QString explanation = reach == Reach::notRunning        ? kNotRunningMessage
                              : reach == Reach::pairedElsewhere ? foreignPairingMessage()
                                                                : QString();
  QMetaObject::invokeMethod(this, [this, reach, explanation] { emit reachStream(reach, explanation); },
                            Qt::QueuedConnection);
}

void DesktopVpnService::addStatus(const QString& status) {
  if (streamsClosed_) throw std::logic_error("the status stream is closed");
  QMetaObject::invokeMethod(this, [this, status] { emit statusStream(status); }, Qt::QueuedConnection);
}

QString DesktopVpnService::checkedLoopbackUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty()) {
    throw std::invalid_argument("the service address must be an http:// address, not \"" + text.toStdString() + "\"");
  }
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() || (!url.path().isEmpty() && url.path() != QStringLiteral("/"))) {
    throw std::invalid_argument("the service address must be scheme, host and port only, not \"" + text.toStdString() + "\"");
  }
  const QString host = url.host();
  const QHostAddress address(host);
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0 && (address.isNull() || !address.isLoopback())) {
    throw std::invalid_argument("the service address must be on this machine (a loopback address), not \"" + host.toStdString() + "\"");
  }
  QString base = url.toString(QUrl::RemovePath);
  while (base.endsWith('/')) base.chop(1);
  return base;
}
