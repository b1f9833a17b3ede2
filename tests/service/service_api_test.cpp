// The background service's API through the app's own client (DesktopVpnService): the start-up
// check, the tunnel table and log of a running tunnel, auto-connect across a restart, and the
// tunnel's life with real Nebula nodes. The replies of each request, refusals included, are
// service_contract_test's, which holds the app's fake service to the same table.
#include <QFileInfo>
#include <csignal>

#include "async/wait_for.h"
#include "errors.h"
#include "service_fixture.h"

using namespace service_test;
using Status = TunnelRunner::Status;

namespace {

// ServiceApiTest adds nothing to ServiceFixture, so each test here gets the fixture's members as
// they are: daemon, its client, settings, runner, workDir and stateDir.
class ServiceApiTest : public ServiceFixture {};

TEST_F(ServiceApiTest, TheAppsStartUpCheckFindsItsOwnServicePaired) {
  // A running, current service that takes the app's secret: nothing to install or re-pair.
  async::waitFor(client->initialize());
  // After initialize, pairingRejected stays false only if the secret held in the client's settings
  // is the one the service checks.
  EXPECT_FALSE(client->pairingRejected());
  client->dispose();
}

TEST_F(ServiceApiTest, TheRunningTunnelIsReportedToTheAppsClient) {
  NebulaNode lighthouse;
  // deviceConfig gives the device's configuration aimed at the lighthouse, with the key and
  // certificate it needs for a real handshake.
  Json config = deviceConfig(lighthouse, workDir.path());
  // Maps the lighthouse's mesh address to a host name with a port; the table entry checked below
  // expects only the host part in staticHostname and the node's own address in resolvedAddress.
  config["tsrn_static_host_hostnames"] = {{NebulaNode::meshAddress().toStdString(), {"lighthouse.example:4242"}}};
  async::waitFor(client->connect(text(config)));
  // The tunnel reaches connected only after Nebula's handshake, so the status is awaited apart
  // from connect; on failure the service log is printed to show why.
  ASSERT_TRUE(waitForStatus(Status::connected)) << async::waitFor(client->getLogs()).toStdString();
  EXPECT_EQ(async::waitFor(client->getStatus()), QStringLiteral("connected"));
  const QString log = async::waitFor(client->getLogs());
  EXPECT_TRUE(log.contains(QStringLiteral("Handshake message received"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("level=info"))) << "Nebula's key=value lines";

  // getTunnelStatus gives the table as JSON text; it must hold exactly one entry, the
  // lighthouse's, reached directly and with an empty relay list.
  const Json table = Json::parse(async::waitFor(client->getTunnelStatus()).toStdString());
  ASSERT_EQ(table["tunnels"].size(), 1u) << table.dump();
  const Json& entry = table["tunnels"][0];
  EXPECT_EQ(entry["vpnIp"], NebulaNode::meshAddress().toStdString());
  EXPECT_EQ(entry["direct"], true);
  EXPECT_EQ(entry["currentRemote"], lighthouse.destination().toStdString());
  EXPECT_EQ(entry["relays"], Json::array());
  EXPECT_EQ(entry["staticHostname"], "lighthouse.example");
  EXPECT_EQ(entry["resolvedAddress"], lighthouse.address().toStdString());

  EXPECT_FALSE(QFileInfo::exists(stateDir.filePath("tunnel/config.yml"))) << "Nebula reads its configuration from memory";
  async::waitFor(client->disconnect());
  EXPECT_EQ(async::waitFor(client->getStatus()), QStringLiteral("disconnected"));
  // A process id of 0 means the service holds no Nebula child after the stop.
  EXPECT_EQ(daemon->tunnel().processId(), 0);
  EXPECT_FALSE(QFileInfo::exists(stateDir.filePath("tunnel/config.yml"))) << "the key does not stay behind";
  // The empty table is compared as exact text, the same text the idle reply in
  // service_contract_test gives.
  EXPECT_EQ(async::waitFor(client->getTunnelStatus()), QStringLiteral(R"({"tunnels":[]})"));
}

TEST_F(ServiceApiTest, AutoConnectSurvivesARestartAndStartsTheLastTunnel) {
  NebulaNode lighthouse;
  async::waitFor(client->setAutoConnect(true));
  async::waitFor(client->connect(text(deviceConfig(lighthouse, workDir.path()))));
  ASSERT_TRUE(waitForStatus(Status::connected));

  // The client goes first, then the daemon; stateDir is a fixture member and outlives both, so the
  // files checked below are the ones the new daemon reads.
  client.reset();
  daemon.reset();  // the service ends, and its tunnel with it
  startDaemon();
  client = std::make_unique<DesktopVpnService>(settings.store, runner, clientOptions());
  // The new client sends the secret kept in settings.store, which survived the restart, without
  // calling initialize.
  client->useStoredSecret();
  EXPECT_TRUE(async::waitFor(client->getAutoConnect()));
  EXPECT_TRUE(waitForStatus(Status::connected)) << "the last configuration starts by itself";

  // The configuration kept for that holds the device's key: owner-only.
  EXPECT_EQ(QFileInfo(stateDir.filePath("last-config.json")).permissions() & 0x0077, QFileDevice::Permissions());
  // The secret's file must be exactly owner read and write; Qt sets the User flags too, since the
  // test's own user owns the file.
  EXPECT_EQ(QFileInfo(stateDir.filePath("secret")).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                      QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(ServiceApiTest, ABadConfigurationEndsInErrorWithNebulasOwnLines) {
  NebulaNode lighthouse;
  Json config = deviceConfig(lighthouse, workDir.path());
  // The certificate is replaced by a PEM-framed block that is not a usable certificate, so the
  // service's own check passes it and only Nebula refuses.
  config["pki"]["cert"] = "-----BEGIN NEBULA CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END NEBULA CERTIFICATE-----\n";
  async::waitFor(client->connect(text(config)));  // the process starts; Nebula refuses later
  ASSERT_TRUE(waitForStatus(Status::error)) << async::waitFor(client->getLogs()).toStdString();
  EXPECT_EQ(async::waitFor(client->getStatus()), QStringLiteral("error"));
  const QString log = async::waitFor(client->getLogs());
  // Either Nebula's fatal line or an error line whose message starts with Failed is taken as its
  // refusal.
  EXPECT_TRUE(log.contains(QStringLiteral("level=fatal")) || log.contains(QStringLiteral("level=error msg=\"Failed")))
      << log.toStdString();
  // The app reads "level=error" as the failure of its connect attempt.
  EXPECT_TRUE(log.contains(QStringLiteral("level=error msg=\"The tunnel process ended unexpectedly")));
}

TEST_F(ServiceApiTest, ANebulaKilledFromOutsideIsAnError) {
  NebulaNode lighthouse;
  async::waitFor(client->connect(text(deviceConfig(lighthouse, workDir.path()))));
  ASSERT_TRUE(waitForStatus(Status::connected));
  // A process id of 0 would make kill signal the test's whole process group, so the id is checked
  // first.
  ASSERT_GT(daemon->tunnel().processId(), 0);
  ::kill(static_cast<pid_t>(daemon->tunnel().processId()), SIGKILL);
  // The service was not asked to stop, so a Nebula that dies ends in error, not disconnected.
  ASSERT_TRUE(waitForStatus(Status::error));
  EXPECT_TRUE(async::waitFor(client->getLogs()).contains(QStringLiteral("was killed or crashed")));

  // A new start recovers.
  async::waitFor(client->connect(text(deviceConfig(lighthouse, workDir.path()))));
  EXPECT_TRUE(waitForStatus(Status::connected));
}

TEST_F(ServiceApiTest, AStartReplacesTheRunningTunnelAndAStopDuringAStartWins) {
  NebulaNode lighthouse;
  const QString config = text(deviceConfig(lighthouse, workDir.path()));
  async::waitFor(client->connect(config));
  ASSERT_TRUE(waitForStatus(Status::connected));
  const qint64 first = daemon->tunnel().processId();
  // A second connect while connected replaces the tunnel: once it returns, the process id is new
  // and not 0.
  async::waitFor(client->connect(config));
  const qint64 second = daemon->tunnel().processId();
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  // kill with signal 0 only probes; it still succeeds on an unreaped process, so a nonzero result
  // right after connect means the first Nebula was ended and reaped before the reply.
  EXPECT_NE(::kill(static_cast<pid_t>(first), 0), 0) << "the first Nebula has ended";
  EXPECT_TRUE(waitForStatus(Status::connected));

  // A stop that comes while Nebula is still starting ends it.
  async::waitFor(client->disconnect());
  // The start is kept pending rather than awaited, and the status is polled until the service
  // reports connecting.
  auto start = client->connect(config);
  ASSERT_TRUE(waitUntil([&] { return tunnelStatus() == Status::connecting; }));
  async::waitFor(client->disconnect());
  // The interrupted start must still finish without a ServiceRequestError, yet leave the tunnel
  // disconnected with no process.
  async::waitFor(std::move(start));
  EXPECT_EQ(tunnelStatus(), Status::disconnected);
  EXPECT_EQ(daemon->tunnel().processId(), 0);
}

}  // namespace

namespace {

TEST_F(ServiceApiTest, ARefusedConfigurationReachesTheAppWithItsReason) {
  try {
    // A YAML text is refused before any process starts, with REQUEST_FAILED and the exact reason;
    // if no error is thrown, ADD_FAILURE marks the test failed.
    async::waitFor(client->connect(QStringLiteral("pki: {}")));
    ADD_FAILURE() << "a YAML text was accepted";
  } catch (const ServiceRequestError& error) {
    EXPECT_EQ(error.code(), "REQUEST_FAILED");
    EXPECT_EQ(error.message(),
              "Invalid configuration: config is not a JSON document (the processed configuration document is expected)");
  }
  EXPECT_EQ(tunnelStatus(), Status::disconnected);
}

class ServiceWithoutNebulaTest : public ServiceFixture {
 protected:
  DaemonSettings daemonSettings() override {
    DaemonSettings s = ServiceFixture::daemonSettings();
    // The daemon is pointed at a path in workDir that is never created, so launching Nebula itself
    // fails.
    s.nebulaProgram = workDir.filePath("no-such-nebula");
    return s;
  }
};

// Unlike the bad certificate, which fails after the process runs, here connect itself throws, and
// the same reason is left in the status and as a level=error log line.
TEST_F(ServiceWithoutNebulaTest, AStartThatCannotRunNebulaFailsWithTheReason) {
  NebulaNode lighthouse;
  try {
    async::waitFor(client->connect(text(deviceConfig(lighthouse, workDir.path()))));
    ADD_FAILURE() << "the start was reported as a success";
  } catch (const ServiceRequestError& error) {
    EXPECT_EQ(error.code(), "REQUEST_FAILED");
    EXPECT_TRUE(QString::fromStdString(error.message()).startsWith(QStringLiteral("The tunnel could not be started: cannot run nebula")))
        << error.message();
  }
  EXPECT_EQ(async::waitFor(client->getStatus()), QStringLiteral("error"));
  EXPECT_TRUE(async::waitFor(client->getLogs()).contains(QStringLiteral("level=error msg=\"The tunnel could not be started: cannot run nebula")));
}

}  // namespace
