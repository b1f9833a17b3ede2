// One contract for the background service's API, held against the app's fake service and the
// real service in this process: through the app's own client, the same request gets the same
// reply object or the same refusal from both. The fake stands in for the service in most of the
// app's tests, so a reply it gives that the service does not would hide a fault.
#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "async/wait_for.h"
#include "errors.h"
#include "service_fixture.h"
#include "service_version.h"
#include "services/settings_keys.h"
#include "support/fake_tessarine_service.h"

using namespace service_test;

namespace {

// Chooses which service a parameterized test talks to; each test gets a fresh one.
enum class Server { fake, real };

// A service the app's client talks to, paired with `secret`.
class ContractServer {
 public:
  // The virtual destructor lets a std::unique_ptr<ContractServer> destroy the derived server
  // together with its members.
  virtual ~ContractServer() = default;
  virtual QString baseUrl() const = 0;
};

class FakeServer final : public ContractServer {
 public:
  // The fake is paired with the same secret that the client's settings hold.
  explicit FakeServer(const QString& secret) : fake_(secret) { fake_.allowUnexpectedRequests(); }
  QString baseUrl() const override { return fake_.baseUrl(); }

 private:
  FakeTessarineService fake_;
};

class RealServer final : public ContractServer {
 public:
  explicit RealServer(const QString& secret) {
    // The secret is stored in the state directory before the daemon starts, so the daemon checks
    // it from the first request on.
    ServiceState(stateDir_.path()).setSecret(secret.toUtf8());
    DaemonSettings settings;
    settings.stateDirectory = stateDir_.path();
    // Port 0 lets the daemon pick a free port, which baseUrl reads back through port().
    settings.port = 0;
    settings.stopGrace = 3s;
    daemon_ = std::make_unique<ServiceDaemon>(settings);
    QString error;
    // A failed start is recorded as a test failure but does not throw, so the test goes on and its
    // requests fail as well.
    if (!daemon_->start(&error)) ADD_FAILURE() << "the service did not start: " << error.toStdString();
  }
  QString baseUrl() const override { return QStringLiteral("http://127.0.0.1:%1").arg(daemon_->port()); }

 private:
  // Members are destroyed in reverse order, so daemon_ ends before its temporary state directory
  // is removed.
  QTemporaryDir stateDir_;
  std::unique_ptr<ServiceDaemon> daemon_;
};

std::unique_ptr<ContractServer> makeServer(Server server, const QString& secret) {
  if (server == Server::fake) return std::make_unique<FakeServer>(secret);
  return std::make_unique<RealServer>(secret);
}

// The name appears in test names and in gtest's printout of a parameter.
const char* nameOf(Server server) {
  return server == Server::fake ? "fake" : "real";
}

void PrintTo(Server server, std::ostream* out) {
  *out << nameOf(server);
}

// Which secret the client sends: the one the service was paired with, another user's, or the
// empty one of a client that has none.
enum class Credentials { paired, wrong, none };

// The app's client in front of a fresh server of the parameter's kind.
template <typename Param>
class ContractFixture : public testing::TestWithParam<Param> {
 protected:
  void start(Server server) {
    // The server is paired with the secret that settings_.store yields for the client, so a paired
    // client's secret always matches.
    secret_ = ConfigService::getOrGenerateSecret(settings_.store);
    server_ = makeServer(server, secret_);
  }

  DesktopVpnServiceOptions options() const {
    DesktopVpnServiceOptions o;
    o.baseUrl = server_->baseUrl();
    o.requestTimeout = 20s;
    o.disconnectPause = 0ms;
    return o;
  }

  // A client that sends the given credentials.
  DesktopVpnService& client(Credentials credentials = Credentials::paired) {
    SettingsStore* store = &settings_.store;
    if (credentials == Credentials::wrong) {
      // The wrong secret has the same length and differs only in its first character: a secret
      // starting with a becomes one starting with x, and one starting with x becomes one starting
      // with y.
      const QString other = (secret_.startsWith(QLatin1Char('x')) ? QStringLiteral("y") : QStringLiteral("x")) + secret_.mid(1);
      otherSettings_.store.writeText(settings_keys::kServiceSecret, other);
      store = &otherSettings_.store;
    }
    // clients_ keeps every client alive until the fixture ends; each is held by a std::unique_ptr,
    // so the returned reference stays valid while the vector grows.
    clients_.push_back(std::make_unique<DesktopVpnService>(*store, runner_, options()));
    // Without useStoredSecret the client sends no stored secret, which is the none case.
    if (credentials != Credentials::none) clients_.back()->useStoredSecret();
    return *clients_.back();
  }

  TempSettings settings_;
  TempSettings otherSettings_;
  QString secret_;
  QProcessRunner runner_;
  std::unique_ptr<ContractServer> server_;
  std::vector<std::unique_ptr<DesktopVpnService>> clients_;
};

// ---- One request, one reply ----

struct RequestCase {
  const char* name;
  Credentials credentials;
  const char* method;
  const char* path;
  // With std::nullopt no body is given to sendRequest.
  std::optional<Document> body;
  // The reply object of a success; or, when `refusal` is set, the message of the refusal.
  Document reply;
  // When set, reply is unused and the request must fail with exactly this message.
  std::optional<std::string> refusal;
};

void PrintTo(const RequestCase& c, std::ostream* out) {
  *out << c.name;
}

// A success case: always the paired secret and no refusal.
RequestCase answers(const char* name, const char* method, const char* path, std::optional<Document> body, Document reply) {
  return {name, Credentials::paired, method, path, std::move(body), std::move(reply), std::nullopt};
}

RequestCase refuses(const char* name, Credentials credentials, const char* method, const char* path,
                    std::optional<Document> body, std::string refusal) {
  // A refusal case: the reply is an empty Document, since only the message is compared.
  return {name, credentials, method, path, std::move(body), Document(), std::move(refusal)};
}

std::vector<RequestCase> requestCases() {
  using C = Credentials;
  // Passed as a body, none makes an engaged optional holding an empty Document, unlike the
  // std::nullopt of the success cases.
  const Document none = Document();
  const std::string wrongSecret = "Unauthorized: missing or wrong secret";
  const std::string notAnObject = "The request body is not a JSON object";
  const Document autoConnectOn{{"setting", "auto-connect"}, {"value", "true"}};
  // 27 cases, each run against both servers.
  return {
      // An idle service, as a fresh install is.
      answers("Status", "GET", "/status", std::nullopt, {{"message", "disconnected"}}),
      answers("Version", "GET", "/version", std::nullopt, {{"message", std::to_string(kServiceVersion)}}),
      answers("Logs", "GET", "/logs", std::nullopt, {{"message", "ok"}, {"data", ""}}),
      answers("Tunnels", "GET", "/tunnels", std::nullopt, {{"message", "No tunnel is running"}, {"data", R"({"tunnels":[]})"}}),
      answers("AutoConnect", "GET", "/config?setting=auto-connect", std::nullopt, {{"message", "auto-connect=false"}}),
      answers("StopWithoutTunnel", "POST", "/stop", std::nullopt, {{"message", "Tunnel stopped"}}),
      answers("SetAutoConnect", "POST", "/config", autoConnectOn, {{"message", "auto-connect=true"}}),
      answers("SetAutoConnectOff", "POST", "/config", Document{{"setting", "auto-connect"}, {"value", "false"}},
              {{"message", "auto-connect=false"}}),
      // Settings that do not exist, and values of the wrong kind.
      refuses("GetUnknownSetting", C::paired, "GET", "/config?setting=dns", none, "Unknown setting: dns"),
      refuses("GetNoSetting", C::paired, "GET", "/config", none, "Missing ?setting="),
      refuses("SetUnknownSetting", C::paired, "POST", "/config", Document{{"setting", "dns"}, {"value", "true"}},
              "Unknown setting; only \"auto-connect\" can be set"),
      refuses("SetJsonBoolean", C::paired, "POST", "/config", Document{{"setting", "auto-connect"}, {"value", true}},
              "The auto-connect value must be the text \"true\" or \"false\""),
      refuses("SetOtherWord", C::paired, "POST", "/config", Document{{"setting", "auto-connect"}, {"value", "yes"}},
              "The auto-connect value must be the text \"true\" or \"false\""),
      refuses("SetWithoutBody", C::paired, "POST", "/config", none, notAnObject),
      // Starts that never reach Nebula.
      refuses("StartWithoutBody", C::paired, "POST", "/start", none, notAnObject),
      refuses("StartWithAList", C::paired, "POST", "/start", Document::array({"config"}), notAnObject),
      refuses("StartWithoutConfig", C::paired, "POST", "/start", Document::object(),
              "\"config\" must be the configuration as text"),
      refuses("StartWithConfigObject", C::paired, "POST", "/start", Document{{"config", Document::object()}},
              "\"config\" must be the configuration as text"),
      refuses("StartWithYaml", C::paired, "POST", "/start", Document{{"config", "pki: {}"}},
              "Invalid configuration: config is not a JSON document (the processed configuration document is expected)"),
      // Paths and methods the API does not have.
      refuses("UnknownPath", C::paired, "GET", "/nope", none, "Unknown request: GET /nope"),
      refuses("GetOnStart", C::paired, "GET", "/start", none, "Method GET is not allowed on /start"),
      refuses("PostOnStatus", C::paired, "POST", "/status", none, "Method POST is not allowed on /status"),
      // The secret is checked before anything else.
      refuses("WrongSecret", C::wrong, "GET", "/status", none, wrongSecret),
      refuses("NoSecret", C::none, "GET", "/status", none, wrongSecret),
      refuses("WrongSecretStart", C::wrong, "POST", "/start", Document{{"config", "{}"}}, wrongSecret),
      refuses("WrongSecretSet", C::wrong, "POST", "/config", autoConnectOn, wrongSecret),
      refuses("NoSecretUnknownPath", C::none, "GET", "/nope", none, wrongSecret),
  };
}

class ServiceContractRequest : public ContractFixture<std::tuple<Server, RequestCase>> {};

TEST_P(ServiceContractRequest, GetsTheSameReply) {
  // Each parameter pairs a server kind with one case, on a server started fresh for it.
  const auto& [server, c] = GetParam();
  start(server);
  DesktopVpnService& sender = client(c.credentials);
  try {
    const Document reply = async::waitFor(sender.sendRequest(c.method, c.path, c.body));
    // A success where a refusal was expected fails the test and prints both the reply and the
    // expected message.
    if (c.refusal) {
      ADD_FAILURE() << "accepted with " << reply.dump() << "; expected the refusal \"" << *c.refusal << "\"";
    } else {
      EXPECT_EQ(reply, c.reply) << reply.dump();
    }
  } catch (const ServiceRequestError& error) {
    EXPECT_EQ(error.code(), "REQUEST_FAILED") << error.message();
    // Where a success was expected, value_or builds a text no refusal message equals, so the
    // mismatch shows the expected reply next to the actual message.
    EXPECT_EQ(error.message(), c.refusal.value_or("(a success: " + c.reply.dump() + ")"));
  }
}

// Combine gives 2 × 27 = 54 tests; each name joins the server and case names, such as
// real_StartWithYaml, which must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothServers, ServiceContractRequest,
                         testing::Combine(testing::Values(Server::fake, Server::real), testing::ValuesIn(requestCases())),
                         [](const testing::TestParamInfo<std::tuple<Server, RequestCase>>& info) {
                           return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

// ---- The client's operations over a tunnel's life ----

class ServiceContract : public ContractFixture<Server> {
 protected:
  // Every test starts its own server of the parameter's kind.
  void SetUp() override { start(GetParam()); }

  // Asks for the status until it is `status`; gives the last status seen.
  QString waitForStatus(DesktopVpnService& service, const QString& status) {
    QString seen;
    // Polls for up to 30 seconds; waitUntil's result is ignored because the caller compares the
    // last status seen, so a timeout shows the status the service was stuck in.
    waitUntil([&] {
      seen = async::waitFor(service.getStatus());
      return seen == status;
    }, 30s);
    return seen;
  }
};

TEST_P(ServiceContract, AutoConnectIsKeptAsSet) {
  DesktopVpnService& service = client();
  // A fresh server starts with auto-connect off, and each set is read back before the next one.
  EXPECT_FALSE(async::waitFor(service.getAutoConnect()));
  async::waitFor(service.setAutoConnect(true));
  EXPECT_TRUE(async::waitFor(service.getAutoConnect()));
  async::waitFor(service.setAutoConnect(false));
  EXPECT_FALSE(async::waitFor(service.getAutoConnect()));
}

TEST_P(ServiceContract, ATunnelWithoutTunDeviceStartsAndStops) {
  DesktopVpnService& service = client();
  EXPECT_EQ(async::waitFor(service.getStatus()), QStringLiteral("disconnected"));
  // Before any start the log is empty and the table is the empty list.
  EXPECT_EQ(async::waitFor(service.getLogs()), QString());
  EXPECT_EQ(async::waitFor(service.getTunnelStatus()), QStringLiteral(R"({"tunnels":[]})"));

  NebulaNode lighthouse;
  QTemporaryDir workDir;
  const Json config = deviceConfig(lighthouse, workDir.path());
  // The configuration disables the TUN device, so Nebula can run without creating a network
  // interface.
  ASSERT_EQ(config["tun"], (Json{{"disabled", true}}));
  // The configuration goes to /start as JSON text in the config field, not as a nested object.
  const Document start{{"config", config.dump()}};
  EXPECT_EQ(async::waitFor(service.sendRequest(QStringLiteral("POST"), QStringLiteral("/start"), start)),
            (Document{{"message", "Tunnel started"}}));
  EXPECT_EQ(waitForStatus(service, QStringLiteral("connected")), QStringLiteral("connected"));

  // While it runs: the log as text, the tunnel table as the JSON text of an object with a list.
  const Document logs = async::waitFor(service.sendRequest(QStringLiteral("GET"), QStringLiteral("/logs")));
  EXPECT_EQ(logs.value("message", Document()), Document("ok")) << logs.dump();
  EXPECT_TRUE(logs.value("data", Document()).is_string()) << logs.dump();
  const Document tunnels = async::waitFor(service.sendRequest(QStringLiteral("GET"), QStringLiteral("/tunnels")));
  // While a tunnel runs, the tunnels reply says ok; when idle it says No tunnel is running, as the
  // last check shows.
  EXPECT_EQ(tunnels.value("message", Document()), Document("ok")) << tunnels.dump();
  ASSERT_TRUE(tunnels.value("data", Document()).is_string()) << tunnels.dump();
  // The table's data is itself JSON text, parsed here to check for an object holding a tunnels
  // list.
  const Json table = Json::parse(tunnels["data"].get<std::string>());
  EXPECT_TRUE(table.is_object() && table.contains("tunnels") && table["tunnels"].is_array()) << table.dump();

  EXPECT_EQ(async::waitFor(service.sendRequest(QStringLiteral("POST"), QStringLiteral("/stop"))),
            (Document{{"message", "Tunnel stopped"}}));
  EXPECT_EQ(async::waitFor(service.getStatus()), QStringLiteral("disconnected"));
  EXPECT_EQ(async::waitFor(service.sendRequest(QStringLiteral("GET"), QStringLiteral("/tunnels"))),
            (Document{{"message", "No tunnel is running"}, {"data", R"({"tunnels":[]})"}}));
}

// Every tunnel test runs once against the fake and once against the real service, named fake and
// real.
INSTANTIATE_TEST_SUITE_P(BothServers, ServiceContract, testing::Values(Server::fake, Server::real),
                         [](const testing::TestParamInfo<Server>& info) { return std::string(nameOf(info.param)); });

}  // namespace
