// The NATS client and the device-list fetch against a real nats-server (plain and TLS-required)
// and against scripted TCP peers that misbehave: every failure must end within its limit,
// without spinning, and close the connection.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <ctime>

#include "async/wait_for.h"
#include "errors.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"
#include "support/nats_fixture.h"
#include "support/temp_settings.h"

namespace {

using namespace std::chrono_literals;

// The lighthouse and the laptop are the two devices every successful fetch must return, in this
// order.
const Document kLighthouse = {{"ip", "10.42.0.1"}, {"name", "lh-1"}, {"isLighthouse", true}, {"orlimoNode", 1}};
const Document kLaptop = {{"ip", "10.42.0.7"}, {"name", "laptop"}, {"user", "ann"}, {"port", 4243}};
// Preset into the cache before each failing fetch, so a cache still holding only this entry shows
// that the failure did not overwrite it.
const Document kCached = {{"ip", "10.42.0.99"}, {"name", "cached"}};

QByteArray arrayReply() {
  // The number 5 between the two devices is not a device object, and the fetch drops it, since two
  // devices are expected.
  return QByteArray::fromStdString(Document::array({kLighthouse, 5, kLaptop}).dump());
}

QByteArray dataReply() {
  // The same list wrapped in a data field, with a count beside it. Both forms must give the same
  // result.
  const Document reply = {{"data", Document::array({kLighthouse, 5, kLaptop})}, {"count", 2}};
  return QByteArray::fromStdString(reply.dump());
}

QString config(const QString& user = NatsServer::kDeviceUser, const QString& password = NatsServer::kDevicePassword) {
  // The password goes in tsrn_api_key and the user in tsrn_device_name. The fetch sends them as
  // its NATS credentials, and the lighthouse host is the local address.
  const Document doc = {{"lighthouse", {{"hosts", Document::array({"127.0.0.1"})}}},
                        {"tsrn_api_key", password.toStdString()},
                        {"tsrn_device_name", user.toStdString()}};
  return QString::fromStdString(doc.dump());
}

TessarineService::FetchOptions limits(quint16 port, std::chrono::milliseconds overall = 10s,
                                      std::chrono::milliseconds reply = 5s, std::chrono::milliseconds connect = 5s) {
  TessarineService::FetchOptions options;
  options.port = port;
  options.overallTimeout = overall;
  options.replyTimeout = reply;
  options.connectTimeout = connect;
  return options;
}

NatsClientFactory qtClients() {
  // The factory builds a new QtNatsClient on each call.
  return [] { return std::make_unique<QtNatsClient>(); };
}

// The text of the failure that action ends with; the kind is part of it.
std::string failureOf(const std::function<void()>& action) {
  // The catch order decides the prefix. A handler for std::exception placed first would take any
  // failure type derived from it.
  try {
    action();
  } catch (const NatsError& e) {
    return std::string("NatsError: ") + e.what();
  } catch (const ServiceFailure& e) {
    return "ServiceFailure: " + e.message();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "(no failure)";
}

// Process CPU time, to see that a client waiting on a stalled peer does not spin.
double cpuSeconds() {
  // std::clock counts processor time of the process, not wall time, so comparing it to elapsed
  // wall time shows whether a wait was idle.
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

class DeviceListOverNats : public testing::Test {
 protected:
  PublicDevices fetch(quint16 port, const QString& json = config()) {
    // Runs the fetch to its end with the default limits on the given port. It logs into lines and
    // caches into the fixture's settings.
    return async::waitFor(
        TessarineService::fetchPublicDevices(log(), json, settings.store, qtClients(), limits(port)));
  }
  LogCallback log() {
    // Captures this, so lines lives in the fixture and is readable after the fetch returns.
    return [this](const QString& line) { lines << line; };
  }

  TempSettings settings;
  QStringList lines;
};

TEST_F(DeviceListOverNats, FetchesTheSameListFromBothReplyFormsOverPlainAndTls) {
  struct Case {
    const char* what;
    NatsServer::Transport transport;
    QByteArray reply;
  };
  for (const Case& c : {Case{"plain, array", NatsServer::Transport::Plain, arrayReply()},
                        Case{"TLS, data object", NatsServer::Transport::TlsRequired, dataReply()}}) {
    SCOPED_TRACE(c.what);
    NatsServer server(c.transport);
    // If nats-server could not start, the test stops here and shows the server's error.
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    DeviceListResponder responder(c.reply);
    async::waitFor(responder.start(server.url()));
    // Cleared for each case, so the three log lines checked below come from this fetch only.
    lines.clear();

    const PublicDevices devices = fetch(server.port());
    EXPECT_EQ(devices, (PublicDevices{kLighthouse, kLaptop}));
    // A successful fetch replaces the cache with the list it returned.
    EXPECT_EQ(ConfigService::loadCachedPublicDevices(settings.store), devices);
    EXPECT_EQ(responder.requests(), 1);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Connecting to lighthouse NATS at 127.0.0.1:%1").arg(server.port()),
                                  "Requesting device list from orlimo._global_.tessarine.public-devices",
                                  "Received 2 devices from NATS"}));
  }
}

TEST_F(DeviceListOverNats, APasswordWithQuoteAndBackslashIsSentIntact) {
  NatsServer server;
  ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
  DeviceListResponder responder(arrayReply());
  async::waitFor(responder.start(server.url()));
  // The server accepts only the exact quoted password, so two devices back means the quote and
  // backslash were sent intact.
  EXPECT_EQ(fetch(server.port(), config(NatsServer::kQuotedUser, NatsServer::kQuotedPassword)).size(), 2u);
}

TEST_F(DeviceListOverNats, FailuresAtTheServerLeaveTheCache) {
  NatsServer server;
  ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
  const QString subject = TessarineService::kDevicesSubject;
  struct Case {
    const char* what;
    bool listening;                  // a responder subscribes ...
    std::optional<QByteArray> reply;  // ... and answers, or stays silent
    QString config;
    TessarineService::FetchOptions options;
    std::string failure;
  };
  // The reply limit decides "responder silent", with 300 ms against 10 s overall, and ends in a
  // NatsError. In the last case the overall limit of 300 ms comes before the 600 ms reply limit,
  // so the fetch ends in a ServiceFailure. Note the two spellings: "0.3 s" and "0.3s".
  const std::vector<Case> cases{
      {"wrong password", true, arrayReply(), config(NatsServer::kDeviceUser, "wrong"), limits(server.port()),
       "NatsError: NATS server error: Authorization Violation"},
      {"no responders", false, std::nullopt, config(), limits(server.port()),
       "NatsError: No responders are listening on " + subject.toStdString()},
      {"responder silent", true, std::nullopt, config(), limits(server.port(), 10s, 300ms),
       "NatsError: No reply to the NATS request on " + subject.toStdString() + " within 0.3 s"},
      {"silent past the overall limit", true, std::nullopt, config(), limits(server.port(), 300ms, 600ms),
       "ServiceFailure: Connected to 127.0.0.1 but got no reply to the device list request within 0.3s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigService::saveCachedPublicDevices(settings.store, {kCached});
    // A responder with no reply subscribes but stays silent. When it is not started, nothing
    // listens, which gives "No responders".
    DeviceListResponder responder(c.reply);
    if (c.listening) async::waitFor(responder.start(server.url()));
    EXPECT_EQ(failureOf([&] {
                async::waitFor(
                    TessarineService::fetchPublicDevices(log(), c.config, settings.store, qtClients(), c.options));
              }),
              c.failure);
    EXPECT_EQ(ConfigService::loadCachedPublicDevices(settings.store), PublicDevices{kCached});
    // 700 ms is longer than the 600 ms reply limit of the abandoned request in the last case, so
    // that request has ended before the next case resets the cache.
    runEventLoopUntil([] { return false; }, 700ms);  // lets an abandoned request reach its own limit
  }
}

TEST(QtNatsClient, KeepsTheConnectionUsableAfterARequestFailsAndReportsPermissionErrors) {
  NatsServer server(NatsServer::Transport::TlsRequired);
  ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
  DeviceListResponder responder(QByteArray("[]"));
  async::waitFor(responder.start(server.url()));

  QtNatsClient client;
  client.setAcceptAnyCertificate(true);
  NatsConnectOptions options;
  options.user = NatsServer::kDeviceUser;
  options.password = NatsServer::kDevicePassword;
  // Connects over TLS with any certificate accepted.
  async::waitFor(client.connect(server.url(), options));
  EXPECT_TRUE(client.isEncrypted());
  // The same subject is requested twice on one connection, and both calls get the responder's
  // reply.
  EXPECT_EQ(async::waitFor(client.request(TessarineService::kDevicesSubject, {}, 5s)), "[]");
  EXPECT_EQ(async::waitFor(client.request(TessarineService::kDevicesSubject, {}, 5s)), "[]");
  // The device may publish nothing but the request.
  EXPECT_EQ(failureOf([&] { async::waitFor(client.request("orlimo.other", {}, 5s)); }),
            "NatsError: NATS server error: Permissions Violation for Publish to \"orlimo.other\"");
  // The server's permission error on another subject leaves the client disconnected. The next
  // request, even on the allowed subject, fails with that same stored error.
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(failureOf([&] { async::waitFor(client.request(TessarineService::kDevicesSubject, {}, 5s)); }),
            "NatsError: NATS server error: Permissions Violation for Publish to \"orlimo.other\"");
}

TEST(QtNatsClient, CertificatesAreCheckedUnlessTheCallerAcceptsAny) {
  NatsServer server(NatsServer::Transport::TlsRequired);
  ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
  QtNatsClient client;
  NatsConnectOptions options;
  options.user = NatsServer::kDeviceUser;
  options.password = NatsServer::kDevicePassword;
  // Without setAcceptAnyCertificate, connecting to the test server fails with a certificate error
  // that names its host and port.
  const std::string failure = failureOf([&] { async::waitFor(client.connect(server.url(), options)); });
  EXPECT_TRUE(failure.starts_with("NatsError: The certificate of the NATS server at 127.0.0.1:")) << failure;
}

// The client's side of the protocol, seen from a scripted server: the CONNECT it sends, its
// answer to the server's PING, and a reply that arrives in two pieces.
TEST(QtNatsClient, SpeaksTheProtocolAsTheServerExpects) {
  bool pinged = false;
  bool ponged = false;
  bool replied = false;
  // The callback receives everything received so far, so each step checks the end of the buffer
  // and sets a flag, which keeps it from acting twice.
  ScriptedServer server("INFO {\"server_id\":\"fake\",\"headers\":true,\"max_payload\":1048576}\r\n",
                        [&](QTcpSocket& peer, const QByteArray& received) {
                          if (!pinged && received.endsWith("PING\r\n")) {
                            pinged = true;
                            // The server sends its own PING instead of PONG, so the client must
                            // answer with PONG before its connect can complete.
                            peer.write("PING\r\n");  // answered before this server completes the connect
                          } else if (pinged && !ponged && received.endsWith("PONG\r\n")) {
                            ponged = true;
                            peer.write("+OK\r\nPONG\r\n");
                          } else if (!replied && received.contains("PUB ") && received.endsWith("\r\n\r\n")) {
                            replied = true;
                            const QByteArray sub = received.mid(received.indexOf("SUB "));
                            // The SUB line is "SUB <inbox> <sid>". It is cut at its CRLF, so
                            // parts[1] is the inbox and parts[2] the sid without line ending.
                            const QList<QByteArray> parts = sub.left(sub.indexOf("\r\n")).split(' ');
                            // The payload is announced as 9 bytes: `[{"a"` is 5 of them and `:1}]`
                            // the other 4. They are sent in two writes 50 ms apart, so the client
                            // must put the reply together.
                            peer.write("MSG " + parts[1] + ' ' + parts[2] + " 9\r\n[{\"a\"");
                            peer.flush();
                            QTimer::singleShot(50, &peer, [&peer] { peer.write(":1}]\r\n"); });
                          }
                        });
  QtNatsClient client;
  NatsConnectOptions options;
  options.user = QStringLiteral("dev\"ice");
  options.password = QStringLiteral(R"(p"a\ss)");
  async::waitFor(client.connect(server.url(), options));
  EXPECT_EQ(async::waitFor(client.request(TessarineService::kDevicesSubject, {}, 5s)), R"([{"a":1}])");

  const QByteArray received = server.received();
  ASSERT_TRUE(received.startsWith("CONNECT {")) << received.toStdString();
  // "CONNECT " is 8 characters, so the JSON runs from offset 8 to the first CRLF.
  const QByteArray connectJson = received.mid(8, received.indexOf("\r\n") - 8);
  const Document connect = document::parseJson(connectJson.toStdString());
  EXPECT_EQ(connect["verbose"], false);
  EXPECT_EQ(connect["user"], "dev\"ice");
  EXPECT_EQ(connect["pass"], R"(p"a\ss)");
  EXPECT_EQ(connect["headers"], true);
  EXPECT_EQ(connect["protocol"], 1);
  for (const char* absent : {"auth_token", "jwt", "nkey", "sig"}) EXPECT_FALSE(connect.contains(absent)) << absent;
  // The client's own PING is followed directly by its PONG to the server's PING.
  EXPECT_TRUE(received.contains("\r\nPING\r\nPONG\r\n"));
  // The client subscribes with sid 1, limits it to one message with UNSUB 1 1, then publishes with
  // an _INBOX reply subject.
  EXPECT_TRUE(received.contains(" 1\r\nUNSUB 1 1\r\nPUB orlimo._global_.tessarine.public-devices _INBOX."));
  // A zero-length payload followed by its CRLF terminator.
  EXPECT_TRUE(received.endsWith(" 0\r\n\r\n"));  // the empty request

  client.close();
  // After close, the scripted server sees every connection it accepted end.
  EXPECT_TRUE(server.waitUntilAllClosed(5s));
}

// One operation at a time: a second request or flush while one waits is refused before anything
// of it goes to the server, and the first still gets its reply.
TEST(QtNatsClient, ABusyClientRefusesASecondOperationWithoutSendingIt) {
  QByteArray pending;  // the subscription line of the first request, answered on demand
  QTcpSocket* connection = nullptr;
  ScriptedServer server("INFO {\"server_id\":\"fake\"}\r\n", [&](QTcpSocket& peer, const QByteArray& received) {
    // Only the first PING is answered, the one the connect sends, and the peer is kept so the test
    // can reply later.
    if (!connection && received.endsWith("PING\r\n")) {
      connection = &peer;
      peer.write("PONG\r\n");
    }
    if (pending.isEmpty() && received.contains("SUB _INBOX.")) {
      const QByteArray sub = received.mid(received.indexOf("SUB _INBOX."));
      pending = sub.left(sub.indexOf("\r\n"));
    }
  });
  QtNatsClient client;
  async::waitFor(client.connect(server.url(), {}));
  // The first request is started and left waiting. Its SUB line is saved by the server and
  // answered only at the end.
  QCoro::Task<QByteArray> first = client.request(TessarineService::kDevicesSubject, {}, 5s);
  // Both a second request and a flush are refused at once with the busy error, while the first
  // still waits.
  EXPECT_EQ(failureOf([&] { async::waitFor(client.request(TessarineService::kDevicesSubject, {}, 5s)); }),
            "NatsError: The NATS client is busy with another operation");
  EXPECT_EQ(failureOf([&] { async::waitFor(client.flush(5s)); }),
            "NatsError: The NATS client is busy with another operation");
  ASSERT_TRUE(runEventLoopUntil([&] { return !pending.isEmpty(); }, 10s));
  // A further 100 ms, so any bytes the refused calls had sent would already be in received.
  runEventLoopUntil([] { return false; }, 100ms);  // anything else the client sent has arrived
  EXPECT_EQ(server.received().count("PUB "), 1);
  EXPECT_EQ(server.received().count("SUB _INBOX."), 1);
  // One PING (the connect's own), one SUB and one PUB in all, so nothing of the refused calls
  // reached the server.
  EXPECT_EQ(server.received().count("PING\r\n"), 1);  // the connect's own

  const QList<QByteArray> parts = pending.split(' ');
  // A 2-byte payload "[]" sent to the saved inbox and sid ends the first request.
  connection->write("MSG " + parts[1] + ' ' + parts[2] + " 2\r\n[]\r\n");
  EXPECT_EQ(async::waitFor(std::move(first)), "[]");
}

TEST(QtNatsClient, RejectsWhatIsNotANatsServerOrBreaksTheProtocol) {
  struct Case {
    const char* what;
    QByteArray greeting;
    QByteArray afterConnect;
    std::string failure;
  };
  // "endless line" sends more than kMaxControlLine bytes with no CRLF, and "message too big"
  // announces a payload of 999999999999 bytes. The client refuses both rather than buffering.
  const std::vector<Case> cases{
      {"web server", "HTTP/1.1 400 Bad Request\r\n", {}, "is not a NATS server: it greeted with \"HTTP/1.1 400 Bad Request\""},
      {"garbage greeting", "INFO not-json\r\n", {}, "unreadable greeting"},
      {"error at connect", "INFO {}\r\n", "-ERR 'Maximum Connections Exceeded'\r\n",
       "NATS server error: Maximum Connections Exceeded"},
      {"endless line", QByteArray(QtNatsClient::kMaxControlLine + 10, 'I'), {}, "line too long"},
      {"message too big", "INFO {}\r\n", "PONG\r\nMSG x 1 999999999999\r\n", "bad message line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.greeting, [&](QTcpSocket& peer, const QByteArray& received) {
      // The canned reply is sent in answer to the client's PING, so it arrives after the CONNECT.
      if (!c.afterConnect.isEmpty() && received.endsWith("PING\r\n")) peer.write(c.afterConnect);
    });
    QtNatsClient client;
    NatsConnectOptions options;
    options.connectTimeout = 5s;
    // Connect and request are inside one failureOf, so a failure at either step is caught and
    // matched.
    const std::string failure = failureOf([&] {
      async::waitFor(client.connect(server.url(), options));
      async::waitFor(client.request("x", {}, 5s));
    });
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    // In each case the client closes the connection it opened.
    EXPECT_TRUE(server.waitUntilAllClosed(5s));
  }
}

TEST(QtNatsClient, ARefusedConnectionFailsAtOnce) {
  quint16 port = 0;
  {
    QTcpServer probe;
    // Port 0 makes the system choose a free port. The probe is closed at the end of this block, so
    // nothing listens there and the connect is refused at once.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  QtNatsClient client;
  const std::string failure =
      failureOf([&] { async::waitFor(client.connect(QStringLiteral("nats://127.0.0.1:%1").arg(port), {})); });
  EXPECT_TRUE(failure.starts_with(QStringLiteral("NatsError: Could not connect to the NATS server at 127.0.0.1:%1: ")
                                      .arg(port)
                                      .toStdString()))
      << failure;
}

// Servers that accept and then stall at each step of the connect: the connect limit ends each,
// the connection is closed, and the wait costs no CPU.
TEST(DeviceListStalls, EachStallEndsAtTheConnectLimitAndClosesTheConnection) {
  struct Case {
    const char* what;
    QByteArray greeting;
    const char* missing;
  };
  // Each stall stops at a different step of the connect. The step that is still waiting appears in
  // parentheses at the end of the failure text.
  const std::vector<Case> cases{
      {"never greets", {}, "no greeting"},
      {"greets, never answers PING", "INFO {\"server_id\":\"stall\"}\r\n", "no answer to PING"},
      {"requires TLS, then stalls", "INFO {\"server_id\":\"stall\",\"tls_required\":true}\r\n", "TLS handshake not finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.greeting);
    TempSettings settings;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    const std::string failure = failureOf([&] {
      async::waitFor(TessarineService::fetchPublicDevices({}, config(), settings.store, qtClients(),
                                                          limits(server.port(), 10s, 5s, 400ms)));
    });
    const double cpuUsed = cpuSeconds() - cpuBefore;
    EXPECT_EQ(failure, "NatsError: The NATS server at 127.0.0.1:" + std::to_string(server.port()) +
                           " did not complete the connection within 0.4 s (" + c.missing + ")");
    // Exactly one connection was accepted, so the client did not retry after the limit.
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_TRUE(server.waitUntilAllClosed(2s));
    // The CPU used must be less than half of the elapsed wall time, or the client was
    // busy-waiting.
    EXPECT_LT(cpuUsed, 0.5 * static_cast<double>(wall.elapsed()) / 1000.0) << "the client spun while it waited";
  }
}

TEST(DeviceListStalls, TheOverallLimitAbandonsARequestThatStillEndsOnItsOwn) {
  TempSettings settings;
  QStringList lines;
  const LogCallback log = [&](const QString& line) { lines << line; };
  const auto fetch = [&](quint16 port) {
    return failureOf([&] {
      async::waitFor(TessarineService::fetchPublicDevices(log, config(), settings.store, qtClients(),
                                                          limits(port, 200ms, 5s, 1s)));
    });
  };
  const std::string gaveUp =
      "ServiceFailure: Could not connect to the tessarine NATS service at 127.0.0.1 within 0.2s. Make sure the VPN "
      "is connected.";

  // A server that never greets: the request goes on after the fetch gave up, until its own
  // connect limit ends it and closes the connection.
  ScriptedServer silent({});
  EXPECT_EQ(fetch(silent.port()), gaveUp);
  // Right after the fetch gave up, the connection is still open. It is closed later, once the
  // client's 1 s connect limit ends it.
  EXPECT_EQ(silent.open(), 1);
  EXPECT_TRUE(silent.waitUntilAllClosed(5s));

  // A server that is merely slow: the abandoned request succeeds later, closes, and tells its
  // result to nobody, since its caller may be gone.
  ScriptedServer slow("INFO {}\r\n", [](QTcpSocket& peer, const QByteArray& received) {
    // PONG comes after 400 ms, past the 200 ms overall limit but within the 1 s connect limit, so
    // the abandoned request finishes its connect.
    if (received.endsWith("PING\r\n")) QTimer::singleShot(400, &peer, [&peer] { peer.write("PONG\r\n"); });
    if (received.endsWith(" 0\r\n\r\n")) {
      // The split covers the rest of the buffer, so sub[2] is the sid followed by the lines after
      // it. It is cut at the first '\r'.
      const QList<QByteArray> sub = received.mid(received.indexOf("SUB ")).split(' ');
      peer.write("MSG " + sub[1] + ' ' + sub[2].left(sub[2].indexOf('\r')) + " 2\r\n[]\r\n");
    }
  });
  lines.clear();
  EXPECT_EQ(fetch(slow.port()), gaveUp);
  EXPECT_TRUE(slow.waitUntilAllClosed(5s));
  EXPECT_EQ(slow.received().count("PUB "), 1);  // it did go on to ask
  // The late success writes no line, and the log holds only the line from before the fetch gave
  // up.
  EXPECT_EQ(lines, QStringList{"Connecting to lighthouse NATS at 127.0.0.1:" + QString::number(slow.port())});
  // Lets the abandoned request's last events run before the servers are destroyed.
  runEventLoopUntil([] { return false; }, 100ms);
}

}  // namespace
