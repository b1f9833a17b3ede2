// The request channel to the background service, against a fake service on a loopback port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "async/sleep.h"
#include "async/wait_for.h"
#include "support/console_capture.h"
#include "error_text.h"
#include "errors.h"
#include "support/fake_tessarine_service.h"
#include "platform/qprocess_runner.h"
#include "services/desktop_vpn_service.h"
#include "services/vpn_service_factory.h"
#include "services/settings_keys.h"
#include "support/temp_settings.h"

using namespace std::chrono_literals;
using Behaviour = FakeTessarineService::Behaviour;

namespace {

// Secret stored in the settings and set as the one the fake accepts in the tests that need a
// paired client. The tests search every log line, emitted status and reply for this exact text to
// show that it is masked.
const QString kSecret = QStringLiteral("k3LrT9aQz0XbW2cVn8YsE4uPf6HgJ1mD");

// Lets the given time pass while waiting on a sleep task. Used between checks in waitUntil, and
// after a change to leave room for signals that should not come.
void runFor(std::chrono::milliseconds time) {
  async::waitFor(async::sleepFor(time));
}

// Runs the event loop until the condition holds; false when it does not within the limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  // The deadline is fixed once and checked only after the condition fails, so a condition that
  // already holds returns true even with a zero limit. Checks are about 10 ms apart.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    runFor(10ms);
  }
  return true;
}

// Each test gets a new settings store, an empty resources directory, a process runner, a fake
// service and a client aimed at that fake.
class DesktopVpnServiceChannel : public testing::Test {
 protected:
  // Short timings keep the tests fast. The 1 s request limit is the "1000 ms" in the time-limit
  // test. The 100 ms poll lets ThePollEmitsOnlyChanges see six status requests in well under its 5
  // s wait. With no start-up delay, initialize probes at once.
  DesktopVpnServiceOptions options() {
    DesktopVpnServiceOptions o;
    o.baseUrl = fake.baseUrl();
    o.resourcesDirectory = emptyResources.path();  // no binary: the shipped version counts as 12
    o.requestTimeout = 1s;
    o.disconnectPause = 10ms;
    o.statusPollInterval = 100ms;
    o.startupDelay = 0ms;
    return o;
  }

  // A ServiceRequestError's code and message, or "none".
  template <typename T>
  std::pair<std::string, std::string> failureOf(QCoro::Task<T> task) {
    // Only ServiceRequestError is turned into a pair. Any other exception leaves this helper and
    // fails the test, as a request that succeeds where a failure was expected gives "none".
    try {
      async::waitFor(std::move(task));
    } catch (const ServiceRequestError& e) {
      return {e.code(), e.message()};
    }
    return {"none", ""};
  }

  TempSettings settings;
  QTemporaryDir emptyResources;
  QProcessRunner runner;
  FakeTessarineService fake;  // accepts the empty secret of a client that is not initialized
  // Declared last because members are built in declaration order, and options() reads
  // fake.baseUrl() and emptyResources.path(). Moving this above them would read members that are
  // not yet built.
  DesktopVpnService service{settings.store, runner, options()};
};

TEST_F(DesktopVpnServiceChannel, RequestsCarryTheSecretHeaderAndJsonBodies) {
  // Before initialize the secret is empty, and the header is still sent.
  EXPECT_EQ(async::waitFor(service.getStatus()), QStringLiteral("disconnected"));
  // Before initialize, getStatus sends exactly one request and nothing else. The header is present
  // with an empty value rather than left out.
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].secret, QByteArray(""));
  // A GET carries no body, so its content type is a null QByteArray. A POST is checked against a
  // named type.
  EXPECT_EQ(fake.requests()[0].contentType, QByteArray());

  // The config holds a non-ASCII character and an escaped newline, so an unchanged lastConfig
  // shows that the text reached the fake as UTF-8 without re-encoding or reformatting.
  const QString config = QStringLiteral(R"({"pki":{"ca":"é\n"},"tsrn_ip_range":"10.1.0.0/16"})");
  async::waitFor(service.connect(config));
  EXPECT_EQ(fake.lastConfig(), config);  // passed on unchanged
  EXPECT_EQ(fake.requests().back().contentType, QByteArray("application/json; charset=utf-8"));

  async::waitFor(service.setAutoConnect(true));
  // The value is sent as the JSON string "true", not as a JSON boolean.
  EXPECT_EQ(fake.requests().back().body, QByteArray(R"({"setting":"auto-connect","value":"true"})"));
  EXPECT_TRUE(fake.autoConnect());

  async::waitFor(service.disconnect());
  EXPECT_EQ(fake.requests().back().method, QStringLiteral("POST"));
  EXPECT_EQ(fake.requests().back().path, QStringLiteral("/stop"));
  // A POST with an empty body still names application/json, but without the charset that connect's
  // body carries.
  EXPECT_EQ(fake.requests().back().contentType, QByteArray("application/json"));
  EXPECT_TRUE(fake.requests().back().body.isEmpty());
}

TEST_F(DesktopVpnServiceChannel, MethodIsMatchedWithoutRegardToCase) {
  // The three spellings all go out as POST, with the same content type as an uppercase POST.
  for (const QString& method : {QStringLiteral("POST"), QStringLiteral("post"), QStringLiteral("Post")}) {
    async::waitFor(service.sendRequest(method, QStringLiteral("/stop")));
    EXPECT_EQ(fake.requests().back().method, QStringLiteral("POST")) << method.toStdString();
    EXPECT_EQ(fake.requests().back().contentType, QByteArray("application/json")) << method.toStdString();
  }
  async::waitFor(service.sendRequest(QStringLiteral("gEt"), QStringLiteral("/status")));
  EXPECT_EQ(fake.requests().back().method, QStringLiteral("GET"));

  // The request count is taken before the unsupported method so the check after it can show that
  // nothing reached the fake.
  const size_t before = fake.requests().size();
  // The error keeps the method as the caller spelled it ("Put"). It is reported as a NETWORK_ERROR
  // even though no connection was made.
  EXPECT_EQ(failureOf(service.sendRequest(QStringLiteral("Put"), QStringLiteral("/status"))),
            std::make_pair(std::string("NETWORK_ERROR"),
                           std::string("Failed to communicate with service: Exception: Unsupported HTTP method: Put")));
  EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(DesktopVpnServiceChannel, ReplyIsReadAsJsonBeforeTheStatusDecides) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    QByteArray contentType;
    std::string code;
    std::string message;  // checked when not empty
  };
  // The status is judged only after the body has been read as a JSON object. A non-2xx object
  // gives REQUEST_FAILED with its message, or "Unknown error" when message is missing or null. A
  // 2xx reply that is not a JSON object, any reply that is not JSON, and a charset that cannot be
  // decoded all give NETWORK_ERROR.
  const std::vector<Case> cases{
      {"rejected with message", 403, R"({"message":"not now"})", "application/json", "REQUEST_FAILED", "not now"},
      {"rejected without message", 500, R"({"error":"x"})", "application/json", "REQUEST_FAILED", "Unknown error"},
      {"rejected with null message", 500, R"({"message":null})", "application/json", "REQUEST_FAILED", "Unknown error"},
      {"200 that is not JSON", 200, "Service OK", "text/plain", "NETWORK_ERROR", ""},
      {"200 with a JSON list", 200, R"(["connected"])", "application/json", "NETWORK_ERROR", ""},
      {"error that is not JSON", 502, "<html>Bad gateway</html>", "text/html", "NETWORK_ERROR", ""},
      {"unknown charset", 200, R"({"message":"x"})", "application/json; charset=klingon", "NETWORK_ERROR", ""},
  };
  for (const Case& c : cases) {
    fake.setReply(QStringLiteral("/status"), c.status, c.body, c.contentType);
    const auto [code, message] = failureOf(service.getStatus());
    EXPECT_EQ(code, c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
    if (c.code == "NETWORK_ERROR") {
      // rfind with position 0 can match only at the start, so a result of 0 means the message
      // begins with the prefix.
      EXPECT_EQ(message.rfind("Failed to communicate with service: ", 0), 0u) << c.name << ": " << message;
    }
  }

  // The body is decoded in the charset that the reply names.
  fake.setReply(QStringLiteral("/status"), 200, QByteArray("{\"message\":\"caf\xe9\"}"),
                QByteArrayLiteral("application/json; charset=iso-8859-1"));
  // Byte 0xE9 is é in ISO-8859-1. Reading it as UTF-8 would fail, so getting "café" shows that the
  // named charset was used. getStatus returns the reply's message field.
  EXPECT_EQ(async::waitFor(service.getStatus()), QStringLiteral("café"));
}

TEST_F(DesktopVpnServiceChannel, EveryReplyWithAStatusIsReadWhole) {
  // Qt counts some of these as errors of its own (400 and 418 as invalid operations, 407 as
  // proxy authentication): each is still the service's reply, with its message.
  for (const int status : {201, 301, 302, 307, 400, 401, 403, 404, 407, 418, 500, 505}) {
    const std::string message = "refused with " + std::to_string(status);
    fake.setReply(QStringLiteral("/status"), status, Document{{"message", message}});
    EXPECT_EQ(failureOf(service.getStatus()), std::make_pair(std::string("REQUEST_FAILED"), message)) << status;
  }
}

TEST_F(DesktopVpnServiceChannel, ARejectedSecretIsRecognisedWhateverTheStatus) {
  // Found as paired elsewhere (re-pairing offered), never as down (which would install anew).
  settings.store.writeText(settings_keys::kServiceSecret, kSecret);
  fake.setAcceptedSecret(kSecret);
  for (const int status : {400, 401, 403, 407, 418}) {
    // A new client for each status, so pairingRejected cannot carry over from an earlier case.
    DesktopVpnService client(settings.store, runner, options());
    fake.setReply(QStringLiteral("/status"), status, Document{{"message", "unauthorized: bad secret"}});
    // A rejected secret during initialize does not throw. It is recorded in the flag that is read
    // below.
    EXPECT_NO_THROW(async::waitFor(client.initialize())) << status;
    client.dispose();
    EXPECT_TRUE(client.pairingRejected()) << status;
  }
}

TEST_F(DesktopVpnServiceChannel, TheTextOfAFailedRequestNamesItsCodeAndMessage) {
  fake.setReply(QStringLiteral("/stop"), 409, Document{{"message", "tunnel device busy"}});
  try {
    async::waitFor(service.sendRequest(QStringLiteral("POST"), QStringLiteral("/stop")));
    ADD_FAILURE() << "the request succeeded";
  } catch (const ServiceRequestError& e) {
    // errorText names the class and the code in parentheses, then the service's message as given.
    EXPECT_EQ(errorText(e), QStringLiteral("ServiceRequestError(REQUEST_FAILED): tunnel device busy"));
    EXPECT_EQ(e.message(), "tunnel device busy");
  }
  // With nothing listening, the failure is a NETWORK_ERROR whose text begins with the same prefix
  // as the other transport failures.
  fake.setReachable(false);
  try {
    async::waitFor(service.getStatus());
    ADD_FAILURE() << "the request succeeded";
  } catch (const ServiceRequestError& e) {
    EXPECT_TRUE(errorText(e).startsWith(
        QStringLiteral("ServiceRequestError(NETWORK_ERROR): Failed to communicate with service: ")))
        << errorText(e).toStdString();
  }
}

TEST_F(DesktopVpnServiceChannel, ABodyOverItsCapEndsTheRequestAtOnce) {
  // The time limit is far away: only the size can end these requests.
  DesktopVpnServiceOptions o = options();
  // With a one-hour limit, only the size cap can end these requests. If the cap failed, the test
  // would hang instead of passing.
  o.requestTimeout = 1h;
  DesktopVpnService client(settings.store, runner, o);
  for (const Behaviour behaviour : {Behaviour::endlessBody, Behaviour::oversizedBody}) {
    fake.setBehaviour(behaviour);
    const auto [code, message] = failureOf(client.getStatus());
    EXPECT_EQ(code, "NETWORK_ERROR");
    // 8388608 is 8 × 1024 × 1024, the value of kMaxServiceReplyBytes checked in the next test. A
    // body that never ends and one that is too long give the same message.
    EXPECT_EQ(message, "Failed to communicate with service: the reply is larger than 8388608 bytes");
  }
  // The connection is usable afterwards.
  fake.setBehaviour(Behaviour::normal);
  // The same client then gets a normal answer, so a cut-off reply does not leave it unusable.
  EXPECT_EQ(async::waitFor(client.getStatus()), QStringLiteral("disconnected"));
}

TEST_F(DesktopVpnServiceChannel, RepliesAndTheirTextShareOneCap) {
  // A log reply of exactly `size` bytes of JSON text.
  const auto logReply = [](qint64 size, char filler) {
    const QByteArray head = R"({"message":"ok","data":")";
    const QByteArray tail = R"("})";
    // The head is 24 bytes and the tail 2, so the filler is size − 26 bytes and the whole reply is
    // exactly size bytes. Example: for size 30, the data field holds 4 filler bytes.
    return head + QByteArray(size - head.size() - tail.size(), filler) + tail;
  };
  const std::string tooLarge = "Failed to communicate with service: the reply is larger than 8388608 bytes";
  EXPECT_EQ(kMaxServiceReplyBytes, 8 * 1024 * 1024);

  fake.setReply(QStringLiteral("/logs"), 200, logReply(kMaxServiceReplyBytes, 'a'));
  // A reply of exactly the cap is accepted. getLogs returns the data field, which is 8388608 − 26
  // = 8388582 bytes.
  EXPECT_EQ(async::waitFor(service.getLogs()).size(), kMaxServiceReplyBytes - 26);
  // One byte more than the cap fails with the same message as an oversized body.
  fake.setReply(QStringLiteral("/logs"), 200, logReply(kMaxServiceReplyBytes + 1, 'a'));
  EXPECT_EQ(failureOf(service.getLogs()), std::make_pair(std::string("NETWORK_ERROR"), tooLarge));
  // A body within the cap whose text grows past it once decoded (é: one byte in Latin-1, two in UTF-8).
  fake.setReply(QStringLiteral("/logs"), 200, logReply(kMaxServiceReplyBytes, '\xe9'),
                QByteArrayLiteral("application/json; charset=iso-8859-1"));
  // Each 0xE9 byte decodes to é, which takes two bytes in UTF-8. The 8388582 filler bytes become
  // 16777164 bytes of text, so the decoded text breaks the cap even though the body was within it.
  EXPECT_EQ(failureOf(service.getLogs()), std::make_pair(std::string("NETWORK_ERROR"), tooLarge));
}

TEST_F(DesktopVpnServiceChannel, TheSecretIsMaskedInSuccessfulRepliesToo) {
  settings.store.writeText(settings_keys::kServiceSecret, kSecret);
  fake.setAcceptedSecret(kSecret);
  fake.appendLogLine(QStringLiteral("level=info msg=up"));
  async::waitFor(service.initialize());
  QStringList seen;
  QObject::connect(&service, &VpnService::statusStream, [&](const QString& status) { seen.append(status); });
  // From here the fake puts the secret into its replies. Each check below must find it masked.
  fake.setBehaviour(Behaviour::echoSecret);
  ConsoleCapture capture;

  const QString status = async::waitFor(service.getStatus());
  // The echoed secret in the message comes back as eight asterisks.
  EXPECT_EQ(status, QStringLiteral("disconnected (x-secret ********)"));
  EXPECT_EQ(async::waitFor(service.getLogs()), QStringLiteral("level=info msg=up (x-secret ********)"));
  EXPECT_FALSE(async::waitFor(service.getTunnelStatus()).contains(kSecret));
  const Document reply = async::waitFor(service.sendRequest(QStringLiteral("GET"), QStringLiteral("/version")));
  EXPECT_EQ(reply.dump().find(kSecret.toStdString()), std::string::npos) << reply.dump();
  // The secret is masked both as an array element and as an object value.
  EXPECT_EQ(reply["received"], Document::parse(R"(["********",{"x-secret":"********"}])"));
  // The reply has a top-level key spelled as the mask, so an object key equal to the secret is
  // masked as well.
  EXPECT_TRUE(reply.contains("********"));
  // Waits until the poll has emitted a status, so that the emitted texts checked below are not an
  // empty list.
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
  service.dispose();

  // The header carried the real secret. The loop below shows that no console line or emitted
  // status did.
  EXPECT_EQ(fake.requests().back().secret, kSecret.toUtf8());  // it was sent, and only there
  for (const QString& line : capture.lines() + seen) EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
}

TEST_F(DesktopVpnServiceChannel, RequestsShareOneConnection) {
  // Five GETs and one POST in sequence. A connection count of one shows that the client reuses one
  // connection.
  for (int i = 0; i < 5; ++i) async::waitFor(service.getStatus());
  async::waitFor(service.disconnect());
  EXPECT_EQ(fake.connectionCount(), 1);
}

TEST_F(DesktopVpnServiceChannel, AConnectMayOutliveItsClient) {
  auto client = std::make_unique<DesktopVpnService>(settings.store, runner, options());
  // The fake keeps the next /start request pending until it is released, so the connect task stays
  // suspended while its client is destroyed.
  fake.holdNext(QStringLiteral("/start"));
  QCoro::Task<void> connecting = client->connect(QStringLiteral("{}"));
  ASSERT_TRUE(waitUntil([&] { return fake.heldCount(QStringLiteral("/start")) == 1; }));
  client.reset();
  // The capture starts after the client is gone, so the success line below can only come from the
  // task that outlived it.
  ConsoleCapture capture;
  ASSERT_TRUE(fake.release(QStringLiteral("/start")));
  EXPECT_NO_THROW(async::waitFor(std::move(connecting)));
  EXPECT_EQ(capture.lines().last(), QStringLiteral("[DesktopVpnService] Connected successfully."));
}

TEST_F(DesktopVpnServiceChannel, ARejectedRequestWritesThreeLinesAndNeverTheSecret) {
  settings.store.writeText(settings_keys::kServiceSecret, kSecret);
  fake.setAcceptedSecret(kSecret);
  async::waitFor(service.initialize());
  // Disposed after initialize, so that only the getLogs request below writes to the capture and
  // exactly three lines are expected.
  service.dispose();
  // A service that echoes the secret back does not get it into the lines or the error.
  fake.setReply(QStringLiteral("/logs"), 401, Document{{"message", ("Unauthorized: bad secret " + kSecret).toStdString()}});

  ConsoleCapture capture;
  EXPECT_EQ(failureOf(service.getLogs()),
            std::make_pair(std::string("REQUEST_FAILED"), std::string("Unauthorized: bad secret ********")));
  const QStringList lines = capture.lines();
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("[DesktopVpnService] Sending GET request to /logs"));
  EXPECT_EQ(lines[1], QStringLiteral("[DesktopVpnService] Request failed: Unauthorized: bad secret ********"));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("[DesktopVpnService] Request error: "))) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("REQUEST_FAILED"))) << lines[2].toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
  EXPECT_EQ(fake.requests().back().secret, kSecret.toUtf8());
}

TEST_F(DesktopVpnServiceChannel, TheTimeLimitCoversTheWholeExchange) {
  // A service that never answers, and one whose reply keeps trickling in (so that the connection
  // is never idle), are both cut off.
  for (const Behaviour behaviour : {Behaviour::neverAnswer, Behaviour::trickle}) {
    // neverAnswer sends nothing. trickle keeps bytes arriving so the connection is never idle.
    // Both must end at the 1000 ms request limit from options().
    fake.setBehaviour(behaviour);
    const auto [code, message] = failureOf(service.getStatus());
    EXPECT_EQ(code, "NETWORK_ERROR");
    EXPECT_NE(message.find("no complete reply within 1000 ms"), std::string::npos) << message;
  }
  fake.setReachable(false);
  EXPECT_EQ(failureOf(service.getStatus()).first, "NETWORK_ERROR");
}

TEST_F(DesktopVpnServiceChannel, OperationsReadTheirReplyFields) {
  struct AutoConnectCase {
    const char* message;
    bool expected;
  };
  // The cases show that the text after "auto-connect=" is compared to "true" without regard to
  // case. A prefix before the key and a further "=x" after the value do not change the result. An
  // empty value, "yes" and "false" give false.
  for (const AutoConnectCase& c : std::vector<AutoConnectCase>{{"auto-connect=TRUE", true},
                                                               {"setting auto-connect=tRuE", true},
                                                               {"auto-connect=true=x", true},
                                                               {"auto-connect=", false},
                                                               {"auto-connect=yes", false},
                                                               {"auto-connect=false", false}}) {
    fake.setReply(QStringLiteral("/config?setting=auto-connect"), 200, Document{{"message", c.message}});
    EXPECT_EQ(async::waitFor(service.getAutoConnect()), c.expected) << c.message;
  }
  // A message with no "auto-connect=" part gives false and logs that it defaulted.
  fake.setReply(QStringLiteral("/config?setting=auto-connect"), 200, Document{{"message", "enabled"}});
  {
    ConsoleCapture capture;
    EXPECT_FALSE(async::waitFor(service.getAutoConnect()));
    EXPECT_TRUE(capture.lines().contains(
        QStringLiteral("[DesktopVpnService] Failed to parse auto-connect setting, defaulting to false.")));
  }
  // A reply with no message field is not defaulted but throws.
  fake.setReply(QStringLiteral("/config?setting=auto-connect"), 200, Document{{"data", "auto-connect=true"}});
  EXPECT_ANY_THROW(async::waitFor(service.getAutoConnect()));

  // A message that is a number rather than a string throws ServiceFailure.
  fake.setReply(QStringLiteral("/status"), 200, Document{{"message", 1}});
  EXPECT_THROW(async::waitFor(service.getStatus()), ServiceFailure);

  fake.appendLogLine(QStringLiteral("time=\"x\" level=info msg=one"));
  fake.appendLogLine(QStringLiteral("time=\"y\" level=info msg=two"));
  // The log lines come back joined with newlines and without a trailing one.
  EXPECT_EQ(async::waitFor(service.getLogs()), QStringLiteral("time=\"x\" level=info msg=one\ntime=\"y\" level=info msg=two"));
  fake.setReply(QStringLiteral("/logs"), 200, Document::object());
  // A reply with no data field gives an empty string, while a data field that is an array throws.
  EXPECT_EQ(async::waitFor(service.getLogs()), QString());
  fake.setReply(QStringLiteral("/logs"), 200, Document{{"data", Document::array({"a"})}});
  EXPECT_THROW(async::waitFor(service.getLogs()), ServiceFailure);
}

TEST_F(DesktopVpnServiceChannel, AStoppedTunnelRequestEndsAtOnceWithTheEmptyTable) {
  DesktopVpnServiceOptions patient = options();
  // With a ten-minute limit, only the stop can end the request.
  patient.requestTimeout = 10min;  // only the stop can end the request
  DesktopVpnService client(settings.store, runner, patient);
  fake.setBehaviour(Behaviour::neverAnswer);
  std::stop_source stop;
  std::optional<QString> table;
  // The coroutine is called at once with the request task and a reference to table, which lives
  // until the end of the test.
  auto poll = [](QCoro::Task<QString> request, std::optional<QString>& out) -> QCoro::Task<void> {
    out = co_await std::move(request);
  }(client.getTunnelStatus(stop.get_token()), table);
  // Waits until the request has reached the fake, so the stop ends a request that is in flight.
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount(QStringLiteral("/tunnels")) == 1; }, 30s));
  ConsoleCapture capture;
  stop.request_stop();
  // Ended inside the stop request, without a pass of the event loop, and nothing logged.
  EXPECT_EQ(table, QStringLiteral(R"({"tunnels":[]})"));
  EXPECT_TRUE(poll.isReady());
  const QStringList lines = capture.lines();
  EXPECT_TRUE(lines.filter(QStringLiteral("Request error")).isEmpty()) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.filter(QStringLiteral("Tunnel status unavailable")).isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(DesktopVpnServiceChannel, TunnelTableFallsBackToAnEmptyTable) {
  const QString empty = QStringLiteral(R"({"tunnels":[]})");
  fake.setTunnels(Document::parse(R"({"tunnels":[{"vpnIp":"10.1.0.5","direct":true}]})"));
  // A valid table is returned as its JSON text, unchanged.
  EXPECT_EQ(async::waitFor(service.getTunnelStatus()), QStringLiteral(R"({"tunnels":[{"vpnIp":"10.1.0.5","direct":true}]})"));

  // An empty string, a missing data field, an array, and an object whose tunnels list is empty all
  // give the same empty table.
  for (const Document& reply : {Document{{"data", ""}}, Document::object(), Document{{"data", Document::array()}},
                                Document{{"data", Document{{"tunnels", Document::array()}}}}}) {
    fake.setReply(QStringLiteral("/tunnels"), 200, reply);
    EXPECT_EQ(async::waitFor(service.getTunnelStatus()), empty) << reply.dump();
  }
  fake.setReply(QStringLiteral("/tunnels"), 500, Document{{"message", "boom"}});
  // An error status gives the empty table instead of throwing.
  EXPECT_EQ(async::waitFor(service.getTunnelStatus()), empty);
  fake.setReachable(false);
  ConsoleCapture capture;
  EXPECT_EQ(async::waitFor(service.getTunnelStatus()), empty);
  // An unreachable service also gives the empty table, and writes exactly one "Tunnel status
  // unavailable" line.
  EXPECT_TRUE(capture.lines().filter(QStringLiteral("Tunnel status unavailable: ")).size() == 1);
}

TEST_F(DesktopVpnServiceChannel, DisconnectFromAStoppedServiceCompletesWithoutThePause) {
  DesktopVpnServiceOptions o = options();
  // The pause is one hour, so the test finishing shows that a failed stop request skips the pause.
  o.disconnectPause = 1h;  // were the pause taken after a failed request, this test would hang
  DesktopVpnService slow(settings.store, runner, o);
  fake.setReachable(false);
  ConsoleCapture capture;
  EXPECT_NO_THROW(async::waitFor(slow.disconnect()));
  const QStringList lines = capture.lines();
  // The failed request is logged once, and disconnect still finishes and logs "Disconnected."
  // last, without throwing.
  EXPECT_EQ(lines.filter(QStringLiteral("[DesktopVpnService] Error during disconnect: ")).size(), 1);
  EXPECT_EQ(lines.last(), QStringLiteral("[DesktopVpnService] Disconnected."));
}

TEST_F(DesktopVpnServiceChannel, ThePollEmitsOnlyChanges) {
  settings.store.writeText(settings_keys::kServiceSecret, kSecret);
  fake.setAcceptedSecret(kSecret);
  fake.setStatus(QStringLiteral("connected"));
  QStringList seen;
  bool closed = false;
  QObject::connect(&service, &VpnService::statusStream, [&](const QString& status) { seen.append(status); });
  QObject::connect(&service, &VpnService::streamsClosed, [&] { closed = true; });

  async::waitFor(service.initialize());
  // The start-up probe asked once; the poll's first tick comes a period later.
  EXPECT_EQ(fake.requestCount(QStringLiteral("/status")), 1);
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount(QStringLiteral("/status")) >= 6; }));
  // At least six answers of "connected" produced a single emission, so a repeated status is not
  // emitted again.
  EXPECT_EQ(seen, QStringList{QStringLiteral("connected")});

  fake.setReachable(false);
  // When the service becomes unreachable, the next tick emits "disconnected".
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
  // About four more ticks pass, so a repeated "disconnected" would show up in seen.
  runFor(400ms);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("connected"), QStringLiteral("disconnected")}));
  fake.setReachable(true);
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen.last(), QStringLiteral("connected"));

  // After dispose, a changed status must not be emitted, and streamsClosed must fire.
  service.dispose();
  const int requests = fake.requestCount(QStringLiteral("/status"));
  fake.setStatus(QStringLiteral("error"));
  ASSERT_TRUE(waitUntil([&] { return closed; }));
  runFor(400ms);
  EXPECT_EQ(seen.size(), 3);
  // One extra request is allowed for a tick that was already in flight when dispose was called.
  EXPECT_LE(fake.requestCount(QStringLiteral("/status")), requests + 1);  // at most a tick already in flight
}

TEST(VpnServiceFactory, GivesTheOneClientOfTheProcess) {
  TempSettings settings;
  QProcessRunner runner;
  DesktopVpnService& first = VpnServiceFactory::createService(settings.store, runner);
  DesktopVpnService& second = VpnServiceFactory::createService(settings.store, runner);
  EXPECT_EQ(&first, &second);
  // The shared client is parented to the application object, and a second call returns the same
  // instance.
  EXPECT_EQ(first.parent(), QCoreApplication::instance());
}

}  // namespace
