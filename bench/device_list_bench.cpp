// One device-list fetch against nats-server on loopback, as the Devices tab makes it: connect
// (with TLS when the server requires it), request, reply of 20 records, close, cache write.
// The lighthouse's responder runs in this process on the same event loop.
#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "async/wait_for.h"
#include "platform/json_file_settings_store.h"
#include "platform/qt_nats_client.h"
#include "services/tessarine_service.h"

namespace {

// Device credentials; the document at 677 carries the same pair, so the fetch logs in as this
// user.
const QString kDevice = QStringLiteral("laptop");
const QString kDeviceKey = QStringLiteral("laptop-api-key");
// A second user so the responder logs in apart from the device.
const QString kResponder = QStringLiteral("lighthouse");
const QString kResponderKey = QStringLiteral("lighthouse-secret");

// nats-server on a port of its choosing, with the device and the responder as users.
class Server {
 public:
  explicit Server(bool tls) {
    // Port -1 lets nats-server choose a free port, which is then read back from its log.
    QString config = QStringLiteral(
                         "listen: \"127.0.0.1:-1\"\nauthorization {\n  users: [\n"
                         "    {user: \"%1\", password: \"%2\"}\n    {user: \"%3\", password: \"%4\"}\n  ]\n}\n")
                         .arg(kDevice, kDeviceKey, kResponder, kResponderKey);
    if (tls) {
      QProcess openssl;
      // A fresh self-signed certificate each run; both clients call setAcceptAnyCertificate, so no
      // CA is needed.
      openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                "-days", "2", "-subj", "/CN=lighthouse", "-keyout", dir_.filePath("key.pem"), "-out",
                                dir_.filePath("cert.pem")});
      openssl.waitForFinished(30000);
      config += QStringLiteral("tls {\n  cert_file: \"%1\"\n  key_file: \"%2\"\n}\n")
                    .arg(dir_.filePath("cert.pem"), dir_.filePath("key.pem"));
    }
    QFile file(dir_.filePath("nats.conf"));
    file.open(QIODevice::WriteOnly);
    file.write(config.toUtf8());
    file.close();
    // Merged channels so the log lines are matched whichever stream they come on.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("nats-server", {"-c", file.fileName()});
    static const QRegularExpression listening("client connections on 127\\.0\\.0\\.1:(\\d+)");
    QByteArray log;
    QDeadlineTimer deadline(std::chrono::seconds(15));
    // Ends once the port is known, after 15 s, or when the server exits; port_ then stays 0 and
    // the benchmark skips.
    while (port_ == 0 && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(200);
      // The log is accumulated because a line may arrive split over two reads.
      log += process_.readAll();
      const auto match = listening.match(QString::fromUtf8(log));
      // The port is taken only once readiness is logged too, not at the earlier listening line
      // alone.
      if (match.hasMatch() && log.contains("Server is ready")) port_ = static_cast<quint16>(match.captured(1).toUInt());
    }
  }
  ~Server() {
    // Killing and waiting ends this server before the next run starts its own.
    process_.kill();
    process_.waitForFinished(10000);
  }
  quint16 port() const { return port_; }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
};

// Twenty records: record 1 is lighthouse and relay with a public hostname, record 2 an exit node,
// and the rest plain devices.
QByteArray deviceList(int count) {
  Document list = Document::array();
  for (int i = 1; i <= count; ++i) {
    list.push_back({{"ip", "10.42.0." + std::to_string(i)},
                    {"name", "device-" + std::to_string(i)},
                    {"user", "ann"},
                    {"isLighthouse", i == 1},
                    {"isRelay", i == 1},
                    {"isExitNode", i == 2},
                    {"publicHostname", i == 1 ? "lh.example.net" : ""},
                    {"port", 4242},
                    {"orlimoNode", i == 1 ? 1 : 0}});
  }
  // The list is sent as an object whose "data" member holds it.
  return QByteArray::fromStdString(Document{{"data", list}}.dump());
}

// The reply is taken by value so the handler keeps its own copy; the client is captured by
// reference and must outlive the subscription, which holds because both benchmarks keep the
// responder on the stack for the whole loop.
QCoro::Task<void> startResponder(QtNatsClient& client, quint16 port, QByteArray reply) {
  client.setAcceptAnyCertificate(true);
  NatsConnectOptions options;
  options.user = kResponder;
  options.password = kResponderKey;
  co_await client.connect(QStringLiteral("nats://127.0.0.1:%1").arg(port), options);
  client.subscribe(TessarineService::kDevicesSubject, [&client, reply](const NatsMessage& message) {
    client.publish(QString::fromUtf8(message.replyTo), {}, reply);
  });
  // A flush round trip makes the server handle the subscription before the first request arrives.
  co_await client.flush(std::chrono::seconds(5));
}

void fetchDeviceList(benchmark::State& state) {
  // Argument 0 runs plain, 1 runs with TLS.
  const bool tls = state.range(0) != 0;
  Server server(tls);
  if (server.port() == 0) {
    state.SkipWithError("nats-server did not start");
    return;
  }
  QtNatsClient responder;
  // waitFor runs the event loop until the coroutine finishes.
  async::waitFor(startResponder(responder, server.port(), deviceList(20)));

  QTemporaryDir dir;
  JsonFileSettingsStore store(dir.path());
  const Document doc = {{"lighthouse", {{"hosts", Document::array({"127.0.0.1"})}}},
                        {"tsrn_api_key", kDeviceKey.toStdString()},
                        {"tsrn_device_name", kDevice.toStdString()}};
  const QString json = QString::fromStdString(doc.dump());
  TessarineService::FetchOptions options;
  // Points the fetch at the port the server chose.
  options.port = server.port();
  const NatsClientFactory makeClient = [] { return std::make_unique<QtNatsClient>(); };

  for (auto _ : state) {
    const PublicDevices devices =
        async::waitFor(TessarineService::fetchPublicDevices({}, json, store, makeClient, options));
    // A wrong count marks the run as errored, but the loop goes on.
    if (devices.size() != 20) state.SkipWithError("wrong device list");
  }
  state.SetLabel(tls ? "TLS" : "plain");
}

// The NATS exchange alone, without the document, the parsing and the cache write.
QCoro::Task<QByteArray> exchange(quint16 port) {
  // A new client per call, so each iteration pays the connect and, with TLS, the handshake.
  QtNatsClient client;
  client.setAcceptAnyCertificate(true);
  NatsConnectOptions options;
  options.user = kDevice;
  options.password = kDeviceKey;
  co_await client.connect(QStringLiteral("nats://127.0.0.1:%1").arg(port), options);
  const QByteArray emptyPayload;
  QByteArray reply = co_await client.request(TessarineService::kDevicesSubject, emptyPayload, std::chrono::seconds(8));
  client.close();
  co_return reply;
}

void natsRequest(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  Server server(tls);
  if (server.port() == 0) {
    state.SkipWithError("nats-server did not start");
    return;
  }
  QtNatsClient responder;
  const QByteArray reply = deviceList(20);
  async::waitFor(startResponder(responder, server.port(), reply));
  for (auto _ : state) {
    // Compared byte for byte with what the responder publishes.
    if (async::waitFor(exchange(server.port())) != reply) state.SkipWithError("wrong reply");
  }
  state.SetLabel(tls ? "TLS" : "plain");
}

}  // namespace

// Real time, since the work waits on sockets; five repetitions, reported as aggregates only.
BENCHMARK(natsRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(fetchDeviceList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

