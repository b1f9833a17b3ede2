// A background service lost while the tabs show: the banner and "Error" instead of a silent
// "Disconnected", the banner's way back, and the status afterwards. Against the fake service,
// and against the real one (the shipped binary, installed by the app's own start-up check into
// private folders on a free port) with a real Nebula lighthouse on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <nlohmann/json.hpp>

#include "platform/qprocess_runner.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"
#include "support/nebula_node.h"
#include "support/process_run.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;
using Behaviour = FakeTessarineService::Behaviour;

namespace {

QString nowLine(const QString& rest) {
  return QStringLiteral("time=\"%1\" %2").arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), rest);
}

const QString kHandshake = QStringLiteral("level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");
const QString kNotRunning = QStringLiteral("The background service is not running");

}  // namespace

class HomeServiceLost : public HomePageFixture {
 protected:
  HomeServiceLost() { serviceOptions.statusPollInterval = 50ms; }

  void connectAndHandshake() {
    run(connection().connectVpn());
    serviceLog(nowLine(kHandshake));
    ASSERT_TRUE(connection().isConnected());
  }

  // Lost, as the screen and the tray show it, with a text that holds `text`.
  void expectLost(const QString& text, bool repair) {
    ASSERT_TRUE(waitUntil([this] { return startup().serviceLost(); }));
    EXPECT_TRUE(startup().serviceLostText().contains(text)) << startup().serviceLostText().toStdString();
    EXPECT_EQ(startup().serviceLostRepair(), repair);
    EXPECT_EQ(connection().statusText(), "Error");
    EXPECT_EQ(connection().errorReason(), startup().serviceLostText());
    EXPECT_FALSE(connection().isConnected());
    EXPECT_EQ(trayIcon.toolTips.back(), "Orlimo Doduz - Error (Unknown Site)");
    // The poll's stand-in "disconnected" never shows as the service's word.
    spinFor(200ms);
    EXPECT_EQ(connection().statusText(), "Error");
  }
};

TEST_F(HomeServiceLost, AServiceThatStopsAnsweringShowsTheBannerUntilItsActionBringsItBack) {
  storeConfig();
  start();
  connectAndHandshake();
  fake.setReachable(false);
  expectLost(kNotRunning, false);
  EXPECT_TRUE(appLogged("Background service lost: " + kNotRunning));

  // The check finds nothing and the install fails: the banner stays and says why.
  setBinary("12", 1, "no permission");
  run(startup().recoverService());
  EXPECT_TRUE(startup().serviceLost());
  EXPECT_EQ(startup().recoveryError(), "Exception: Failed to install service: no permission");
  EXPECT_EQ(connection().statusText(), "Error");

  setBinary("12");
  fake.setReachable(true);
  fake.setStatus("disconnected");
  run(startup().recoverService());
  EXPECT_FALSE(startup().serviceLost());
  EXPECT_EQ(startup().recoveryError(), "");
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Disconnected"; }));
  connectAndHandshake();
}

TEST_F(HomeServiceLost, AServiceTakenOverByAnotherAccountOffersRepairAndShowsItsOwnStateAfter) {
  storeConfig();
  settings.store.writeBool(settings_keys::kAutoConnectIntent, false);
  start();
  connectAndHandshake();
  // Another account re-paired the service: it rejects our secret, and runs that account's tunnel.
  fake.setStatus("connected");
  fake.setAutoConnect(true);
  fake.setBehaviour(Behaviour::rejectSecret);
  expectLost("did not accept this app's credentials", true);

  // Re-pairing takes the service over: it stops the other tunnel and its auto-connect is off.
  const int installs = runner.count("install");
  fake.setBehaviour(Behaviour::normal);
  fake.setStatus("disconnected");
  fake.setAutoConnect(false);
  run(startup().recoverService());
  EXPECT_EQ(runner.count("install"), installs + 1);
  EXPECT_FALSE(startup().serviceLost());
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Disconnected" && !homeSettings().isAutoConnectBusy(); }));
  EXPECT_FALSE(homeSettings().autoConnect());
  EXPECT_EQ(trayIcon.toolTips.back(), "Orlimo Doduz - Disconnected (Unknown Site)");
}

TEST_F(HomeServiceLost, AServiceBackByItselfEndsTheBannerAndItsReportDecides) {
  storeConfig();
  start();
  connectAndHandshake();
  fake.setReachable(false);
  expectLost(kNotRunning, false);
  fake.setStatus("connected");  // back, with the tunnel of its own auto-connect
  fake.setReachable(true);
  EXPECT_TRUE(waitUntil([this] { return !startup().serviceLost(); }));
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Connected"; }));
}

// ---- the real service ----

namespace {

QString shippedService() {
  return QStringLiteral("data/assets/resources/tessarine-linux-") +
         DesktopVpnService::detectArch(DesktopVpnService::currentPlatformDescription());
}

quint16 freeTcpPort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.serverPort();
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A device of the lighthouse's mesh, as the server issues it: its own certificate, the
// lighthouse as static host, no tun device (no privileges needed).
QString deviceDocument(const NebulaNode& lighthouse, const QString& workDir) {
  const QString ca = lighthouse.certificateDirectory() + '/';
  const QString out = workDir + QStringLiteral("/laptop");
  QProcess sign;
  sign.start(QStringLiteral("nebula-cert"), {"sign", "-ca-crt", ca + "ca.crt", "-ca-key", ca + "ca.key", "-name", "laptop",
                                             "-ip", "10.42.0.2/16", "-out-crt", out + ".crt", "-out-key", out + ".key"});
  if (!sign.waitForFinished(30000) || sign.exitCode() != 0) ADD_FAILURE() << "nebula-cert sign failed";
  nlohmann::ordered_json doc;
  doc["pki"] = {{"ca", readAll(ca + "ca.crt").toStdString()},
                {"cert", readAll(out + ".crt").toStdString()},
                {"key", readAll(out + ".key").toStdString()}};
  doc["static_host_map"] = {{NebulaNode::meshAddress().toStdString(), {lighthouse.destination().toStdString()}}};
  doc["lighthouse"] = {{"am_lighthouse", false}, {"hosts", {NebulaNode::meshAddress().toStdString()}}};
  doc["listen"] = {{"host", "127.0.0.1"}, {"port", 0}};
  doc["tun"] = {{"disabled", true}};
  return QString::fromStdString(doc.dump());
}

}  // namespace

class HomeServiceLostForReal : public HomePageFixture {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(testBinPath(shippedService()))) GTEST_SKIP() << "the service binary is not built here";
    if (QStandardPaths::findExecutable(QStringLiteral("nebula")).isEmpty()) GTEST_SKIP() << "no nebula here";
    ASSERT_TRUE(serviceDir.isValid());
    // The app's start-up check installs its private copy: never the system's.
    environment.insert(QStringLiteral("TESSARINE_STATE_DIR"), serviceDir.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("TESSARINE_PROGRAM_DIR"), serviceDir.filePath(QStringLiteral("program")));
    environment.insert(QStringLiteral("TESSARINE_PORT"), QString::number(port));
    for (const QString& name : environment.keys()) qputenv(name.toUtf8().constData(), environment.value(name).toUtf8());
    serviceOptions.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    serviceOptions.resourcesDirectory = testBinPath(QStringLiteral("data/assets/resources"));
    serviceOptions.requestTimeout = 20s;
    serviceOptions.statusPollInterval = 300ms;
    serviceOptions.reachableTimeout = 20s;
    service = std::make_unique<DesktopVpnService>(settings.store, processes, serviceOptions);
  }

  void TearDown() override {
    page.reset();
    service.reset();
    if (environment.isEmpty()) return;
    runBuiltProgram(shippedService(), {QStringLiteral("uninstall")}, {}, environment);
    if (const qint64 pid = servicePid(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    for (const QString& name : environment.keys()) qunsetenv(name.toUtf8().constData());
  }

  qint64 servicePid() const { return readAll(serviceDir.filePath(QStringLiteral("state/service.pid"))).trimmed().toLongLong(); }

  bool connectsForReal() {
    run(connection().connectVpn());
    return waitUntil([this] { return connection().isConnected(); }, 60s);
  }

  QTemporaryDir serviceDir;
  quint16 port = freeTcpPort();
  QProcessEnvironment environment;
  QProcessRunner processes;
};

TEST_F(HomeServiceLostForReal, AKilledServiceIsBroughtBackByTheBannerAndConnectWorksAgain) {
  NebulaNode lighthouse;
  ConfigService::saveConfig(settings.store, deviceDocument(lighthouse, serviceDir.path()));
  start();
  ASSERT_TRUE(startup().isInitialized()) << startup().initErrorText().toStdString();
  ASSERT_TRUE(connectsForReal()) << connection().statusText().toStdString();

  const qint64 pid = servicePid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([this] { return startup().serviceLost(); }));
  EXPECT_EQ(startup().serviceLostText(), kNotRunning);
  EXPECT_FALSE(startup().serviceLostRepair());
  EXPECT_EQ(connection().statusText(), "Error");
  EXPECT_FALSE(connection().isConnected());

  run(startup().recoverService());
  EXPECT_FALSE(startup().serviceLost()) << startup().recoveryError().toStdString();
  EXPECT_NE(servicePid(), pid);
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Disconnected"; }));
  EXPECT_TRUE(connectsForReal()) << connection().statusText().toStdString();
}
