/*
 * Serves the service's HTTP API. handle checks the x-secret header against the stored secret, then
 * route dispatches on path and method to handlers that answer from the tunnel runner, the service
 * state or the debug console. A start parses and checks the configuration on a worker thread;
 * startPrepared then gathers the console's sshd section, optionally remembers the text and starts
 * the runner. runningConfig_ is shared between them: startPrepared sets it after a start, and
 * tunnels reads it to build the table. Coroutines hold a QPointer to this object so they can tell
 * whether it was destroyed while they waited.
 */
#include "api/service_api.h"

#include <QPointer>
#include <QUrlQuery>

#include "api/start_request.h"
#include "http/http_server.h"
#include "service_version.h"
#include "state/service_state.h"
#include "tunnel/config_policy.h"
#include "tunnel/debug_console.h"
#include "tunnel/tunnel_runner.h"
#include "tunnel/tunnel_table.h"

namespace {

using Json = nlohmann::ordered_json;

QByteArray toBytes(const Json& json) {
  // Produces a compact dump without ASCII escaping. Invalid UTF-8 inside strings is replaced
  // instead of throwing, so a log with broken bytes still yields a reply.
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

HttpResponse reply(int status, const QString& message) {
  return {status, HttpServer::messageBody(message)};
}

HttpResponse replyWithData(const QString& message, const QByteArray& data) {
  Json body;
  body["message"] = message.toStdString();
  // The data travels as a JSON string value, so JSON text such as the tunnel table arrives quoted
  // rather than nested.
  body["data"] = std::string(data.constData(), static_cast<size_t>(data.size()));
  return {200, toBytes(body)};
}

// The request body as a JSON object; none when it is not one.
std::optional<Json> jsonObject(const QByteArray& body) {
  // Parse errors are swallowed, so malformed JSON and non-object JSON both end as nullopt.
  try {
    Json parsed = Json::parse(body.constBegin(), body.constEnd());
    if (parsed.is_object()) return parsed;
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// The secret is copied into secret_ once, here; this object does not see a secret the state stores
// later.
ServiceApi::ServiceApi(ServiceState& state, TunnelRunner& tunnel, DebugConsole* console, QObject* parent)
    : QObject(parent), state_(state), tunnel_(tunnel), console_(console), secret_(state.secret()) {}

bool ServiceApi::authorized(const HttpRequest& request) const {
  // With no secret configured, every request is refused, including one that sends an empty header.
  if (!secret_ || !request.hasHeader("x-secret")) return false;
  return constantTimeEquals(request.header("x-secret"), *secret_);
}

std::optional<HttpResponse> ServiceApi::checkHead(const HttpRequest& head) const {
  if (authorized(head)) return std::nullopt;
  // Both cases are 401; the message tells an unpaired service apart from a wrong or missing
  // secret.
  return reply(401, secret_ ? QStringLiteral("Unauthorized: missing or wrong secret")
                            : QStringLiteral("Unauthorized: the service has no secret yet; install it with one"));
}

QCoro::Task<HttpResponse> ServiceApi::handle(HttpRequest request) {
  // A refusal returns before route, so no handler runs for an unauthorized client.
  if (std::optional<HttpResponse> refusal = checkHead(request)) co_return *refusal;
  co_return co_await route(std::move(request));
}

QCoro::Task<HttpResponse> ServiceApi::route(HttpRequest request) {
  const QByteArray path = request.path();
  const QByteArray method = request.method;
  // Compares the method exactly, so "get" or HEAD on a known path falls through to the 405 reply.
  const auto only = [&](const char* allowed) { return method == allowed; };
  if (path == "/status" && only("GET")) co_return reply(200, QString::fromLatin1(TunnelRunner::statusWord(tunnel_.status())));
  if (path == "/version" && only("GET")) co_return reply(200, QString::number(kServiceVersion));
  if (path == "/logs" && only("GET")) co_return replyWithData(QStringLiteral("ok"), tunnel_.log().text());
  if (path == "/tunnels" && only("GET")) co_return co_await tunnels();
  if (path == "/config" && only("GET")) co_return getConfig(request);
  if (path == "/config" && only("POST")) co_return postConfig(request);
  if (path == "/start" && only("POST")) co_return co_await postStart(std::move(request));
  if (path == "/stop" && only("POST")) {
    // The reply goes out only after the runner's stop has completed.
    co_await tunnel_.stop();
    co_return reply(200, QStringLiteral("Tunnel stopped"));
  }
  // A known path with the wrong method gets 405. For example, DELETE /stop gives "Method DELETE is
  // not allowed on /stop", while GET /nope gives 404.
  static const QList<QByteArray> known{"/status", "/version", "/logs", "/tunnels", "/config", "/start", "/stop"};
  if (known.contains(path)) {
    co_return reply(405, QStringLiteral("Method %1 is not allowed on %2").arg(QString::fromLatin1(method), QString::fromLatin1(path)));
  }
  co_return reply(404, QStringLiteral("Unknown request: %1 %2").arg(QString::fromLatin1(method), QString::fromLatin1(path)));
}

QCoro::Task<HttpResponse> ServiceApi::tunnels() {
  const TunnelRunner::Status status = tunnel_.status();
  // Only a connecting or connected tunnel is asked for its host map; any other status gets an
  // empty table with 200.
  if (status != TunnelRunner::Status::connecting && status != TunnelRunner::Status::connected) {
    co_return replyWithData(QStringLiteral("No tunnel is running"), toBytes(tunnel_table::empty()));
  }
  // Without a console the table cannot be read, and that is reported as 503 rather than as an
  // empty table.
  if (!console_) co_return reply(503, QStringLiteral("The tunnel table is not available (no debug console)"));
  QPointer<ServiceApi> self(this);
  try {
    QStringList command{QStringLiteral("list-hostmap"), QStringLiteral("-json")};
    const QByteArray hostMap = co_await console_->run(std::move(command));
    // The console run suspends this coroutine; if the object was destroyed meanwhile,
    // runningConfig_ is not touched.
    if (!self) co_return reply(503, QStringLiteral("The service is shutting down"));
    co_return replyWithData(QStringLiteral("ok"), toBytes(tunnel_table::fromHostMap(hostMap, runningConfig_)));
  } catch (const std::exception& error) {
    co_return reply(503, QStringLiteral("The tunnel table is not available: ") + QString::fromUtf8(error.what()));
  }
}

HttpResponse ServiceApi::getConfig(const HttpRequest& request) const {
  const QUrlQuery query(QString::fromLatin1(request.query()));
  // FullyDecoded undoes percent escapes, so setting=auto%2Dconnect also matches.
  const QString setting = query.queryItemValue(QStringLiteral("setting"), QUrl::FullyDecoded);
  if (setting != QStringLiteral("auto-connect")) {
    // The 400 message tells a missing setting apart from an unknown one.
    return reply(400, setting.isEmpty() ? QStringLiteral("Missing ?setting=") : QStringLiteral("Unknown setting: ") + setting);
  }
  return reply(200, QStringLiteral("auto-connect=") + QLatin1String(state_.autoConnect() ? "true" : "false"));
}

HttpResponse ServiceApi::postConfig(const HttpRequest& request) {
  const std::optional<Json> body = jsonObject(request.body);
  if (!body) return reply(400, QStringLiteral("The request body is not a JSON object"));
  // value() with a null default turns an absent key into null, which the string checks below
  // reject.
  const Json setting = body->value("setting", Json());
  const Json value = body->value("value", Json());
  if (!setting.is_string() || setting.get<std::string>() != "auto-connect") {
    return reply(400, QStringLiteral("Unknown setting; only \"auto-connect\" can be set"));
  }
  // Only the strings "true" and "false" are accepted; a JSON true or the string "TRUE" is refused.
  if (!value.is_string() || (value.get<std::string>() != "true" && value.get<std::string>() != "false")) {
    return reply(400, QStringLiteral("The auto-connect value must be the text \"true\" or \"false\""));
  }
  const bool enabled = value.get<std::string>() == "true";
  try {
    state_.setAutoConnect(enabled);
  } catch (const std::exception& error) {
    // When storing fails, the reply is 500 and the setting is not echoed back.
    return reply(500, QStringLiteral("Cannot store the setting: ") + QString::fromUtf8(error.what()));
  }
  return reply(200, QStringLiteral("auto-connect=") + QLatin1String(enabled ? "true" : "false"));
}

QCoro::Task<HttpResponse> ServiceApi::postStart(HttpRequest request) {
  QPointer<ServiceApi> self(this);
  try {
    // The body limits, JSON parsing and policy check all run off the event loop; their exceptions
    // are rethrown here.
    start_request::Prepared prepared = co_await start_request::prepareBodyOffLoop(std::move(request.body));
    // Checked before startPrepared, which reaches console_, state_ and tunnel_ through this
    // object.
    if (!self) co_return reply(503, QStringLiteral("The service is shutting down"));
    // remember is true, so a configuration started through /start is stored as the last
    // configuration.
    co_await startPrepared(std::move(prepared), true);
  } catch (const start_request::RequestError& error) {
    // RequestError carries its own status (400 or 413). It must be caught before the
    // std::exception handler, which would turn it into a 500.
    co_return reply(error.status(), QString::fromUtf8(error.what()));
  } catch (const tunnel_config::ConfigError& error) {
    co_return reply(400, QStringLiteral("Invalid configuration: ") + QString::fromUtf8(error.what()));
  } catch (const std::exception& error) {
    co_return reply(500, QStringLiteral("The tunnel could not be started: ") + QString::fromUtf8(error.what()));
  }
  co_return reply(200, QStringLiteral("Tunnel started"));
}

QCoro::Task<void> ServiceApi::startTunnel(QByteArray configText, bool remember) {
  QPointer<ServiceApi> self(this);
  start_request::Prepared prepared = co_await start_request::prepareOffLoop(std::move(configText));
  // Thrown as std::runtime_error, which is what the header tells callers to expect when a start
  // cannot go ahead.
  if (!self) throw std::runtime_error("the service is shutting down");
  co_await startPrepared(std::move(prepared), remember);
}

QCoro::Task<void> ServiceApi::startPrepared(start_request::Prepared prepared, bool remember) {
  Json document = std::move(prepared.document);
  const QByteArray configText = std::move(prepared.configText);
  InheritedFiles nebulaFiles;
  // The sshd section starts disabled and stays that way when there is no console or the console
  // fails.
  Json sshd = Json{{"enabled", false}};
  if (console_) {
    try {
      console_->prepareForTunnel();
      // The console may add to nebulaFiles, which is then moved into the runner's start.
      sshd = console_->sshdSection(nebulaFiles);
    } catch (const std::exception& error) {
      // A console failure is logged as a warning and the tunnel still starts, just without a
      // readable table.
      tunnel_.logOwnLine("warning", QStringLiteral("The tunnel table is not available: ") + QString::fromUtf8(error.what()));
    }
  }
  // Stored before the start is attempted, so a configuration that passed the checks is remembered
  // even if the runner's start then throws.
  if (remember) state_.setLastConfig(configText);
  // The runner gets text rebuilt from the checked document with the sshd section merged in, not
  // the text the client sent.
  const QByteArray forNebula = tunnel_config::toText(tunnel_config::forNebula(document, sshd));
  QPointer<ServiceApi> self(this);
  co_await tunnel_.start(forNebula, std::move(nebulaFiles));
  // runningConfig_ changes only after the start completed without throwing, and only if this
  // object still exists.
  if (self) runningConfig_ = std::move(document);
}
