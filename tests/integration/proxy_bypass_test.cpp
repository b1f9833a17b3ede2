// A desktop session may set a proxy in the environment. The connections that must reach their
// peer directly still do: the static hosts' probes, the request channel to the loopback
// background service (it carries the service's secret) and the device-list fetch over NATS
// (which goes through the tunnel). A listener on loopback plays the proxy and must see nothing.
#include <gtest/gtest.h>

#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "async/wait_for.h"
#include "config_manip/static_host_probe.h"
#include "platform/qprocess_runner.h"
#include "platform/system_host_resolver.h"
#include "services/desktop_vpn_service.h"
#include "services/tessarine_service.h"
#include "support/fake_tessarine_service.h"
#include "support/nats_fixture.h"
#include "support/temp_settings.h"
#include "support/udp_responder.h"

using namespace std::chrono_literals;

namespace {

const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
const char* const kBypassVariables[] = {"no_proxy", "NO_PROXY"};

// Qt never asks the proxy about a loopback peer, so the TCP peers that stand for remote ones
// listen on one of this machine's other addresses; none when it has no other.
std::optional<QHostAddress> nonLoopbackAddress() {
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) return address;
  }
  return std::nullopt;
}

// Counts the connections made to it; it never answers them.
class ProxyListener {
 public:
  ProxyListener() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (server_.nextPendingConnection()) ++connections_;
    });
  }
  quint16 port() const { return server_.serverPort(); }
  int connections() const { return connections_; }

 private:
  QTcpServer server_;
  int connections_ = 0;
};

// Each proxy variable of the environment names the listener, with the given scheme, and the
// system's proxy settings count, as in the app. Restores everything when it ends.
class ProxyInEnvironment : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const QByteArray url = QByteArray(GetParam()) + "://127.0.0.1:" + QByteArray::number(proxy.port());
    for (const char* name : kProxyVariables) setVariable(name, url);
    for (const char* name : kBypassVariables) setVariable(name, std::nullopt);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) qputenv(name, *value); else qunsetenv(name);
    }
  }

  void setVariable(const char* name, const std::optional<QByteArray>& value) {
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value) qputenv(name, *value); else qunsetenv(name);
  }

  // Gives a connection that went to the listener time to arrive.
  void settle() { runEventLoopUntil([] { return false; }, 200ms); }

  ProxyListener proxy;

 private:
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Guards the fixture: a socket left to the system's settings does go to the listener, so a
// listener that sees nothing below means that the app's connections bypass the proxy.
TEST_P(ProxyInEnvironment, ASocketLeftToTheSystemSettingsGoesToTheProxy) {
  const std::optional<QHostAddress> address = nonLoopbackAddress();
  if (!address) GTEST_SKIP() << "no address other than loopback here";
  QTcpServer target;
  ASSERT_TRUE(target.listen(*address, 0));
  QTcpSocket socket;
  socket.connectToHost(address->toString(), target.serverPort());
  EXPECT_TRUE(runEventLoopUntil([this] { return proxy.connections() > 0; }, 5s));
}

TEST_P(ProxyInEnvironment, ProbesGoStraightToTheStaticHosts) {
  SystemHostResolver resolver;
  UdpResponder host;
  EXPECT_TRUE(async::waitFor(config_manip::probeStaticHost(resolver, host.destination())));
  EXPECT_EQ(host.received(), 1);
  settle();
  EXPECT_EQ(proxy.connections(), 0);
}

TEST_P(ProxyInEnvironment, TheServiceChannelGoesStraightToTheLoopbackService) {
  FakeTessarineService service;
  TempSettings settings;
  QTemporaryDir emptyResources;
  QProcessRunner runner;
  DesktopVpnServiceOptions options;
  options.baseUrl = service.baseUrl();
  options.resourcesDirectory = emptyResources.path();
  options.requestTimeout = 5s;
  DesktopVpnService channel(settings.store, runner, options);
  EXPECT_EQ(async::waitFor(channel.getStatus()), QStringLiteral("disconnected"));
  EXPECT_EQ(service.requests().size(), 1u);
  settle();
  EXPECT_EQ(proxy.connections(), 0);
}

TEST_P(ProxyInEnvironment, TheDeviceListFetchGoesStraightToTheNatsServer) {
  const std::optional<QHostAddress> address = nonLoopbackAddress();
  if (!address) GTEST_SKIP() << "no address other than loopback here";
  NatsServer server(NatsServer::Transport::Plain, *address);
  ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
  DeviceListResponder responder(QByteArray(R"([{"ip":"10.42.0.7","name":"laptop"}])"));
  async::waitFor(responder.start(server.url()));
  const Document config = {{"lighthouse", {{"hosts", Document::array({address->toString().toStdString()})}}},
                           {"tsrn_api_key", NatsServer::kDevicePassword.toStdString()},
                           {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
  TempSettings settings;
  TessarineService::FetchOptions limits;
  limits.port = server.port();
  limits.overallTimeout = 10s;
  limits.connectTimeout = 5s;
  limits.replyTimeout = 5s;
  const LogCallback quiet = [](const QString&) {};
  const PublicDevices devices = async::waitFor(TessarineService::fetchPublicDevices(
      quiet, QString::fromStdString(config.dump()), settings.store,
      [] { return std::make_unique<QtNatsClient>(); }, limits));
  EXPECT_EQ(devices.size(), 1u);
  settle();
  EXPECT_EQ(proxy.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(HttpAndSocks, ProxyInEnvironment, testing::Values("http", "socks5"));

}  // namespace
