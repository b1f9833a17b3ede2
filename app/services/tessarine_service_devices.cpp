// The device list that the lighthouse publishes over NATS, fetched through the tunnel.
#include <QTimer>
#include <exception>
#include <memory>

#include "async/event.h"
#include "errors.h"
#include "net/host_port.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"

namespace {

// Shared prefix for every parseDevicesReply error about the reply's shape.
const std::string kMalformed = "Malformed device list reply from lighthouse";

// For example, 15000 ms gives "15" and 2500 ms gives "2.5".
QString secondsText(std::chrono::milliseconds duration) {
  return QString::number(static_cast<double>(duration.count()) / 1000.0);
}

// For example, 1572864 bytes gives "1.5".
QString mebibytes(qint64 bytes) {
  return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// A key whose value is not a string counts as missing, just like an absent key.
std::optional<QString> textField(const Document& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

QString natsUrl(const QString& address, quint16 port) {
  return QStringLiteral("nats://") + net::joinHostPort(address, port);
}

// What the fetch and the request it may abandon share. The request keeps it alive for as long
// as it runs, so the fetch can give up and return without waiting for it.
struct FetchRace {
  // Copied from the fetch's caller. requestLog only uses it while abandoned is false.
  LogCallback log;
  // Set by onConnected once the client's connect has completed. It only changes which timeout
  // message is thrown.
  bool connected = false;
  bool abandoned = false;  // the fetch gave up: its caller may be gone, so nothing more is logged
  bool settled = false;
  PublicDevices devices;
  std::exception_ptr error;
  async::Event wakeup;  // by the request's end or the overall limit, whichever comes first
};

// Runs without being awaited: keeps the outcome for the fetch instead of throwing it.
QCoro::Task<void> settle(std::shared_ptr<FetchRace> race, QCoro::Task<PublicDevices> request) {
  // The task is never awaited, so the outcome, including any exception, is parked in the race for
  // fetchPublicDevices to read or rethrow.
  try {
    race->devices = co_await std::move(request);
  } catch (...) {
    race->error = std::current_exception();
  }
  // settled is set before the wakeup, so a fetch resumed by this event always sees the stored
  // outcome.
  race->settled = true;
  race->wakeup.set();
}

}  // namespace

QCoro::Task<PublicDevices> TessarineService::fetchPublicDevices(LogCallback log, QString configJson, SettingsStore& store,
                                                                NatsClientFactory makeClient) {
  // Same fetch with default FetchOptions.
  co_return co_await fetchPublicDevices(std::move(log), std::move(configJson), store, std::move(makeClient), FetchOptions{});
}

QCoro::Task<PublicDevices> TessarineService::fetchPublicDevices(LogCallback log, QString configJson, SettingsStore& store,
                                                                NatsClientFactory makeClient, FetchOptions options) {
  const QByteArray json = configJson.toUtf8();
  const Document doc = document::parseJson(json);

  // The checks run in a fixed order: lighthouse address first, then the API key, then the device
  // name. An empty string counts as missing.
  const std::optional<QString> address = getLowestLighthouseIP(doc);
  if (!address) throw ServiceFailure("No lighthouse IP found in config");
  const QString apiKey = textField(doc, "tsrn_api_key").value_or(QString());
  const QString deviceName = textField(doc, "tsrn_device_name").value_or(QString());
  if (apiKey.isEmpty()) throw ServiceFailure("API key not found in config");
  if (deviceName.isEmpty()) throw ServiceFailure("Device name not found in config");

  // The document may keep spaces around a host; the connection needs the bare address.
  const QString host = address->trimmed();
  if (log) log(QStringLiteral("Connecting to lighthouse NATS at ") + net::joinHostPort(host, options.port));

  // The race is shared with settle and with the two lambdas below. It outlives this coroutine if
  // the request is still running after a timeout.
  auto race = std::make_shared<FetchRace>();
  race->log = log;
  QTimer limit;
  limit.setSingleShot(true);
  // The overall limit sets the same event as settle, so the fetch resumes on whichever comes
  // first.
  QObject::connect(&limit, &QTimer::timeout, [raw = race.get()] { raw->wakeup.set(); });
  limit.start(options.overallTimeout);

  // Once the fetch has given up, lines from the still-running request are dropped instead of
  // reaching a caller that may be gone.
  LogCallback requestLog = [race](const QString& line) {
    if (!race->abandoned && race->log) race->log(line);
  };
  std::function<void()> onConnected = [race] { race->connected = true; };
  // Started and not awaited, so the overall limit can end the wait while connect or request is
  // still pending.
  settle(race, requestDevices(std::move(requestLog), apiKey, deviceName, host, std::move(onConnected),
                              std::move(makeClient), options));
  co_await race->wakeup.wait();
  // Stopped so the limit does not set the event after the outcome has been taken.
  limit.stop();

  // Unsettled here means the limit fired first. connected decides whether the message blames the
  // reply or the connection.
  if (!race->settled) {
    race->abandoned = true;
    const std::string seconds = secondsText(options.overallTimeout).toStdString();
    if (race->connected) {
      throw ServiceFailure("Connected to " + host.toStdString() +
                           " but got no reply to the device list request within " + seconds + "s.");
    }
    throw ServiceFailure("Could not connect to the tessarine NATS service at " + host.toStdString() + " within " +
                         seconds + "s. Make sure the VPN is connected.");
  }
  // A failure inside the request is rethrown unchanged, including NatsError and ServiceFailure.
  if (race->error) std::rethrow_exception(race->error);

  PublicDevices devices = std::move(race->devices);
  // An empty list is not cached, so a previously cached device list survives an empty reply.
  if (!devices.empty()) ConfigService::saveCachedPublicDevices(store, devices);
  co_return devices;
}

QCoro::Task<PublicDevices> TessarineService::requestDevices(LogCallback log, QString apiKey, QString deviceName,
                                                            QString address, std::function<void()> onConnected,
                                                            NatsClientFactory makeClient, FetchOptions options) {
  // Both a missing factory and a factory returning null end in NatsError, before any connection
  // attempt.
  std::unique_ptr<NatsClient> client = makeClient ? makeClient() : nullptr;
  if (!client) throw NatsError("No NATS client available");
  client->setAcceptAnyCertificate(true);  // the tunnel has already authenticated the lighthouse
  NatsConnectOptions connectOptions;
  connectOptions.user = deviceName;
  connectOptions.password = apiKey;
  connectOptions.connectTimeout = options.connectTimeout;
  const QByteArray emptyPayload;

  PublicDevices devices;
  // The failure is stored rather than thrown, so close runs after success and failure alike before
  // the error is rethrown.
  std::exception_ptr failure;
  try {
    co_await client->connect(natsUrl(address, options.port), connectOptions);
    // Reported only after connect succeeds, so a later timeout reads as "no reply".
    onConnected();
    log(QStringLiteral("Requesting device list from ") + kDevicesSubject);
    // The reply gets its own replyTimeout, separate from the overall limit in fetchPublicDevices.
    const QByteArray reply = co_await client->request(kDevicesSubject, emptyPayload, options.replyTimeout);
    // Decoding must not turn bad bytes into U+FFFD: a garbled name could become a firewall host
    // or an allowed-devices key.
    if (!document::isValidUtf8(std::string_view(reply.constData(), static_cast<size_t>(reply.size())))) {
      throw ServiceFailure("Device list reply from lighthouse is not valid UTF-8 text");
    }
    // Invalid bytes have already thrown, so the UTF-8 decode here loses nothing.
    devices = parseDevicesReply(QString::fromUtf8(reply));
    log(QStringLiteral("Received %1 devices from NATS").arg(devices.size()));
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
  co_return devices;
}

PublicDevices TessarineService::parseDevicesReply(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // The limit applies to the UTF-8 bytes, checked before parsing. The message shows the limit in
  // whole MiB by integer division.
  if (utf8.size() > static_cast<qsizetype>(document::kMaxTextBytes)) {
    throw ServiceFailure(QStringLiteral("Device list reply from lighthouse is too large (%1 MiB; at most %2 MiB)")
                             .arg(mebibytes(utf8.size()))
                             .arg(document::kMaxTextBytes / (1024 * 1024))
                             .toStdString());
  }
  Document reply;
  try {
    // Every parse exception is reported the same way, as "(not JSON)".
    reply = document::parseJson(utf8);
  } catch (const std::exception&) {
    throw ServiceFailure(kMalformed + " (not JSON)");
  }

  const Document* list = &reply;
  // Two shapes are accepted: a bare list, or an object whose "data" field is a list. Each other
  // case gets its own message.
  if (!reply.is_array()) {
    if (!reply.is_object()) throw ServiceFailure(kMalformed + " (" + reply.type_name() + ")");
    const auto data = reply.find("data");
    if (data == reply.end()) throw ServiceFailure(kMalformed + " (no \"data\" field)");
    if (data->is_null()) throw ServiceFailure(kMalformed + " (\"data\" is null)");
    if (!data->is_array()) throw ServiceFailure(kMalformed + " (\"data\" is " + data->type_name() + ", expected a list)");
    list = &*data;
  }

  PublicDevices devices;
  for (const Document& element : *list) {
    // Non-object elements are skipped silently. The objects keep their order in the reply.
    if (element.is_object()) devices.push_back(element);
  }
  return devices;
}
