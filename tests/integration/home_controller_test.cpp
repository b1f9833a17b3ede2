// The home controller against the real service client and an in-process fake of the background
// service: start-up outcomes, the connection status table, the logs, import and settings.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "async/wait_for.h"
#include "errors.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"

using namespace std::chrono_literals;
using Behaviour = FakeTessarineService::Behaviour;

namespace {

QString nowLine(const QString& rest, int secondsFromNow = 0) {
  const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(secondsFromNow);
  return QStringLiteral("time=\"%1\" %2").arg(at.toString(Qt::ISODate), rest);
}

const QString kHandshake = QStringLiteral("level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");
const QString kError = QStringLiteral("level=error msg=\"Failed to start the tunnel\"");

struct Flags {
  bool connected;
  bool connecting;
  bool disconnecting;
  const char* status;
};

void expectFlags(const VpnHomePageState& page, const Flags& expected) {
  EXPECT_EQ(page.isConnected(), expected.connected);
  EXPECT_EQ(page.isConnecting(), expected.connecting);
  EXPECT_EQ(page.isDisconnecting(), expected.disconnecting);
  EXPECT_EQ(page.statusText().toStdString(), expected.status);
}

}  // namespace

class HomeController : public HomePageFixture {};

// ---- start-up ----

TEST_F(HomeController, StartsReadyWithTheStoredDocumentAndSettings) {
  storeConfig();
  settings.store.writeText(settings_keys::kSelectedExitNode, "10.42.0.7");
  settings.store.writeBool(settings_keys::kAutoStartWithOs, true);
  start();
  EXPECT_TRUE(page->isInitialized());
  EXPECT_FALSE(page->initError());
  EXPECT_TRUE(page->hasConfig());
  EXPECT_EQ(page->siteName(), "Unknown Site");
  EXPECT_EQ(page->selectedExitNode(), "10.42.0.7");
  EXPECT_TRUE(page->useRelays());  // nothing stored: relays on
  EXPECT_TRUE(page->autoStart());
  EXPECT_TRUE(appLogged("] Loaded saved configuration"));
  EXPECT_EQ(page->logRefreshPeriod(), timings.logRefreshElsewhere);
  expectFlags(*page, {false, false, false, "Disconnected"});
}

TEST_F(HomeController, RestoresTheAutoConnectIntentTheServiceLost) {
  settings.store.writeBool(settings_keys::kAutoConnectIntent, true);
  fake.setAutoConnect(false);
  start();
  EXPECT_TRUE(fake.autoConnect());
  EXPECT_TRUE(page->autoConnect());
  EXPECT_TRUE(appLogged("Restored auto-connect setting after previous session"));

  // The intent only ever turns the setting on: a stored false leaves a service that is on, on.
  page.reset();
  settings.store.writeBool(settings_keys::kAutoConnectIntent, false);
  start();
  EXPECT_TRUE(page->autoConnect());
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), true);
}

TEST_F(HomeController, AFailedStartOffersRetry) {
  fake.setReachable(false);
  writeBinary("12", 1, "install failed badly");
  start();
  EXPECT_FALSE(page->isInitialized());
  ASSERT_TRUE(page->initError());
  EXPECT_FALSE(page->showRepairPairing());
  EXPECT_FALSE(page->logRefreshPeriod());
  EXPECT_TRUE(page->appLogs().last().contains("] Failed to initialize VPN service: ")) << page->appLogs().last().toStdString();

  fake.setReachable(true);
  auto retry = page->retryInitialization();
  EXPECT_FALSE(page->initError());  // the progress indicator shows until the outcome
  run(std::move(retry));
  EXPECT_TRUE(page->isInitialized());
  EXPECT_TRUE(page->logRefreshPeriod());
}

TEST_F(HomeController, AServicePairedWithSomeoneElseOffersRepair) {
  fake.setBehaviour(Behaviour::rejectSecret);
  start();
  EXPECT_FALSE(page->isInitialized());
  EXPECT_TRUE(page->showRepairPairing());
  ASSERT_TRUE(page->initError());
  EXPECT_TRUE(page->initError()->contains("did not accept this app's credentials"));
  EXPECT_FALSE(page->logRefreshPeriod());  // no timer while the tabs are not shown

  fake.setBehaviour(Behaviour::normal);  // the re-install pairs the service with our secret
  run(page->repairServicePairing());
  EXPECT_TRUE(page->isInitialized());
  EXPECT_FALSE(page->showRepairPairing());
}

TEST_F(HomeController, TheLogTimerFollowsTheSelectedTab) {
  storeConfig();
  start();
  page->setTabIndex(VpnHomePageState::LogsTab);
  EXPECT_EQ(page->logRefreshPeriod(), timings.logRefreshOnLogsTab);
  page->setTabIndex(VpnHomePageState::ConfigTab);
  EXPECT_EQ(page->logRefreshPeriod(), timings.logRefreshElsewhere);
  page->didChangeAppLifecycleState(VpnHomePageState::Lifecycle::Paused);
  EXPECT_FALSE(page->logRefreshPeriod());
  page->didChangeAppLifecycleState(VpnHomePageState::Lifecycle::Resumed);
  EXPECT_EQ(page->logRefreshPeriod(), timings.logRefreshElsewhere);

  // The Logs tab fetches the service log on every tick.
  page.reset();
  timings.logRefreshOnLogsTab = 50ms;
  start();
  page->setTabIndex(VpnHomePageState::LogsTab);
  fake.appendLogLine("level=info msg=fresh");
  EXPECT_TRUE(waitUntil([this] { return page->serviceLogs().contains("level=info msg=fresh"); }, 2s));
}

TEST_F(HomeController, WindowEventsHideAndTheTrayShowsAgain) {
  start();
  page->onWindowClose();
  page->onWindowMinimize();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "hide"}));
  trayIcon.events.iconClicked();
  EXPECT_TRUE(waitUntil([this] { return window.calls.size() == 4; }));
  EXPECT_EQ(window.calls[2], "show");
  EXPECT_EQ(window.calls[3], "focus");
}

// ---- connect and disconnect: the status table ----

TEST_F(HomeController, ConnectWithoutADocumentOnlyAsksForOne) {
  start();
  run(page->connectVpn());
  EXPECT_EQ(snackBars, QStringList{"Please scan a config first"});
  expectFlags(*page, {false, false, false, "Disconnected"});
  EXPECT_EQ(fake.requestCount("/start"), 0);
}

TEST_F(HomeController, ConnectPostsTheProcessedDocumentAndWaitsForTheHandshake) {
  storeConfig();
  start();
  run(page->connectVpn());
  expectFlags(*page, {false, true, false, "Connecting"});
  EXPECT_TRUE(fake.lastConfig().contains("\"firewall\""));
  EXPECT_TRUE(appLogged("VPN connection initiated, waiting for handshake..."));
  EXPECT_TRUE(trayIcon.toolTips.back().contains("Connecting")) << trayIcon.toolTips.back().toStdString();

  serviceLog(nowLine(kHandshake));
  expectFlags(*page, {true, false, false, "Connected"});
}

TEST_F(HomeController, StatusReportsAndLogLinesFollowTheTable) {
  struct Step {
    enum Kind { report, log, connect, disconnect } kind;
    QString text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Flags expected;
  };
  const std::vector<Case> cases = {
      {"error line during the attempt", {{Step::connect, {}}, {Step::log, nowLine(kError)}}, {false, false, false, "Error"}},
      {"handshake and error in one batch",
       {{Step::connect, {}}, {Step::log, nowLine(kError) + "\n" + nowLine(kHandshake)}},
       {true, false, false, "Connected"}},
      {"quiet handshake-send error",
       {{Step::connect, {}}, {Step::log, nowLine("level=error msg=\"Failed to send handshake message\"")}},
       {false, true, false, "Connecting"}},
      {"error line without an attempt", {{Step::log, nowLine(kError)}}, {false, false, false, "Disconnected"}},
      {"connected report, no handshake, not connecting", {{Step::report, "connected"}}, {false, true, false, "Connecting"}},
      {"connected report while connecting", {{Step::connect, {}}, {Step::report, "connected"}}, {false, true, false, "Connecting"}},
      {"connected report after the handshake",
       {{Step::connect, {}}, {Step::log, nowLine(kHandshake)}, {Step::report, "connected"}},
       {true, false, false, "Connected"}},
      {"other report, not connecting", {{Step::report, "stopped"}}, {false, false, false, "Stopped"}},
      {"empty report", {{Step::report, ""}}, {false, false, false, "Disconnected"}},
      {"other report while connecting: the attempt goes on",
       {{Step::connect, {}}, {Step::report, "disconnected"}},
       {false, true, false, "Connecting"}},
      {"after the stop", {{Step::connect, {}}, {Step::disconnect, {}}}, {false, false, true, "Disconnected"}},
      {"connected report while disconnecting is ignored",
       {{Step::connect, {}}, {Step::disconnect, {}}, {Step::report, "connected"}},
       {false, false, true, "Disconnected"}},
      {"other report ends the disconnecting state",
       {{Step::connect, {}}, {Step::disconnect, {}}, {Step::report, "disconnected"}},
       {false, false, false, "Disconnected"}},
      {"log lines while disconnecting change nothing",
       {{Step::connect, {}}, {Step::disconnect, {}}, {Step::log, nowLine(kHandshake)}},
       {false, false, true, "Disconnected"}},
  };
  storeConfig();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.reset();
    service.reset();
    fake.setStatus("disconnected");
    fake.clearLog();
    start();
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::report: page->applyStatus(step.text); break;
        case Step::log: serviceLog(step.text); break;
        case Step::connect: run(page->connectVpn()); break;
        case Step::disconnect: run(page->disconnectVpn()); break;
      }
    }
    expectFlags(*page, c.expected);
  }
}

TEST_F(HomeController, OnlyLogLinesOfTheAttemptCount) {
  storeConfig();
  start();
  run(page->connectVpn());
  serviceLog(nowLine(kHandshake));
  run(page->disconnectVpn());
  page->applyStatus("disconnected");
  expectFlags(*page, {false, false, false, "Disconnected"});

  // The handshake of the first connection stands before the new attempt's index; one logged a
  // minute before the attempt is too old.
  run(page->connectVpn());
  serviceLog(nowLine(kHandshake, -60));
  expectFlags(*page, {false, true, false, "Connecting"});
  // A handshake 4 s older than the attempt still counts (clocks differ a little).
  serviceLog(nowLine(kHandshake, -4));
  expectFlags(*page, {true, false, false, "Connected"});
}

TEST_F(HomeController, AShrunkenServiceLogIsReadFromItsStart) {
  storeConfig();
  start();
  for (int i = 0; i < 5; ++i) fake.appendLogLine(nowLine("level=info msg=old"));
  run(page->getLogs());
  run(page->connectVpn());  // the attempt starts after line 5
  // The service restarted: its log now holds two lines, the second a handshake.
  const std::string restarted = (nowLine("level=info msg=started") + "\n" + nowLine(kHandshake)).toStdString();
  fake.setReply("/logs", 200, Document{{"data", restarted}});
  run(page->getLogs());
  expectFlags(*page, {true, false, false, "Connected"});
}

TEST_F(HomeController, ConnectFromErrorStopsTheServiceFirst) {
  storeConfig();
  start();
  run(page->connectVpn());
  serviceLog(nowLine(kError));
  ASSERT_EQ(page->statusText(), "Error");
  const int stopsBefore = fake.requestCount("/stop");
  run(page->connectVpn());
  EXPECT_EQ(fake.requestCount("/stop"), stopsBefore + 1);
  EXPECT_TRUE(appLogged("Connecting from error state - stopping service first..."));
  expectFlags(*page, {false, true, false, "Connecting"});
}

TEST_F(HomeController, AFailedStartShowsTheError) {
  storeConfig();
  start();
  fake.setReply("/start", 500, Document{{"message", "tunnel device busy"}});
  run(page->connectVpn());
  expectFlags(*page, {false, false, false, "Error"});
  EXPECT_TRUE(appLogged("Connection failed: tunnel device busy"));
  EXPECT_TRUE(snackBars.contains("Connection failed: tunnel device busy"));
}

TEST_F(HomeController, AManualStopSuspendsAutoConnectForAWhile) {
  storeConfig();
  fake.setAutoConnect(true);
  start();
  ASSERT_TRUE(page->autoConnect());
  run(page->connectVpn());
  run(page->disconnectVpn());
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_FALSE(page->autoConnect());
  EXPECT_TRUE(snackBars.contains("Disconnected successfully!"));
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), true);  // the intent stays
  EXPECT_TRUE(waitUntil([this] { return fake.autoConnect() && page->autoConnect(); }, 3s));
  EXPECT_TRUE(appLogged("Auto-connect re-enabled"));

  // With auto-connect off, a stop switches nothing.
  fake.setAutoConnect(false);
  settings.store.writeBool(settings_keys::kAutoConnectIntent, false);
  page.reset();
  start();
  run(page->disconnectVpn());
  spinFor(timings.autoConnectReenableDelay * 2);
  EXPECT_FALSE(fake.autoConnect());
}

TEST_F(HomeController, QuitStopsAConnectedTunnelButNotAnAttempt) {
  storeConfig();
  start();
  run(page->connectVpn());
  const int stops = fake.requestCount("/stop");
  trayIcon.events.menuItemClicked(*trayIcon.item("quit"));
  EXPECT_TRUE(waitUntil([this] { return !window.calls.empty() && window.calls.back() == "destroy"; }));
  EXPECT_EQ(fake.requestCount("/stop"), stops);

  serviceLog(nowLine(kHandshake));
  ASSERT_TRUE(page->isConnected());
  trayIcon.events.menuItemClicked(*trayIcon.item("quit"));
  EXPECT_TRUE(waitUntil([&] { return fake.requestCount("/stop") == stops + 1; }));
}

// ---- logs ----

TEST_F(HomeController, KeepsTheLast1000AppLogLines) {
  start();
  for (int i = 0; i < 1001 + 50; ++i) page->addLog(QStringLiteral("line %1").arg(i));
  ASSERT_EQ(page->appLogs().size(), 1000);
  EXPECT_TRUE(page->appLogs().first().endsWith("] line 51"));
  EXPECT_TRUE(page->appLogs().last().endsWith("] line 1050"));
}

// ---- import, resync, clear ----

TEST_F(HomeController, ImportsResyncsAndRaisesTheBannerOnlyWhileConnected) {
  start();
  picker.answer = {resources.filePath("device.yaml")};
  QFile file(picker.answer.first());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("static_host_map:\n  '10.42.0.1': ['lh:4242']\npki: {key: mine}\nrelay: {am_relay: false, relays: [a]}\n"
             "tsrn_https_insecure: true\n");
  file.close();
  run(page->uploadConfigFile());
  EXPECT_EQ(page->siteName(), "10.42.0.1");
  EXPECT_TRUE(snackBars.contains("Config uploaded successfully!"));
  EXPECT_FALSE(page->reconnectNeeded());

  run(page->connectVpn());
  qrScan.answer = QStringLiteral("\"static_host_map: {'10.42.0.9': ['new:4242']}\\npki: {key: theirs}\\nrelay: {relays: [b]}\\ntsrn_https_insecure:\\n\"");
  run(page->resyncQR());
  const Document stored = document::parseJson(ConfigService::loadSavedConfig(settings.store)->toStdString());
  EXPECT_EQ(stored["static_host_map"].dump(), R"({"10.42.0.9":["new:4242"]})");
  EXPECT_EQ(stored["pki"]["key"], "mine");                                      // not a network-wide key
  EXPECT_EQ(stored["relay"].dump(), R"({"am_relay":false,"relays":["b"]})");  // only relays replaced
  EXPECT_TRUE(stored["tsrn_https_insecure"].is_null());                       // present but empty: replaced
  EXPECT_EQ(page->siteName(), "10.42.0.9");
  EXPECT_TRUE(appLogged("Updated property: relay.relays"));
  EXPECT_TRUE(page->reconnectNeeded());
  EXPECT_TRUE(page->showReconnectBanner());
}

TEST_F(HomeController, AnInvalidDocumentIsReportedTwiceAndChangesNothing) {
  storeConfig();
  start();
  const QString before = *page->configJson();
  picker.answer = {resources.filePath("bad.yaml")};
  QFile file(picker.answer.first());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("- just\n- a list\n");
  file.close();
  run(page->uploadConfigFile());
  ASSERT_EQ(snackBars.size(), 2);
  EXPECT_TRUE(snackBars[0].startsWith("Invalid config format: "));
  EXPECT_TRUE(snackBars[1].startsWith("Error uploading file: Invalid config format: "));
  EXPECT_EQ(*page->configJson(), before);

  picker.answer = {};
  run(page->uploadConfigFile());
  EXPECT_EQ(snackBars.last(), "Error uploading file: Exception: File upload cancelled");
}

TEST_F(HomeController, ClearingWhileConnectedStopsAndResetsEverything) {
  storeConfig();
  fake.setAutoConnect(true);
  settings.store.writeBool(settings_keys::kUseRelays, false);
  start();
  run(page->toggleAutoStart(true));
  run(page->connectVpn());
  serviceLog(nowLine(kHandshake));
  ASSERT_TRUE(page->isConnected());

  run(page->clearConfig());
  EXPECT_GE(fake.requestCount("/stop"), 1);
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_FALSE(launcher.enabled);
  EXPECT_FALSE(page->hasConfig());
  EXPECT_TRUE(page->useRelays());
  EXPECT_FALSE(page->autoStart());
  expectFlags(*page, {false, false, true, "Disconnected"});
  EXPECT_FALSE(ConfigService::loadSavedConfig(settings.store));
  EXPECT_EQ(settings.store.readText(settings_keys::kServiceSecret), kSecret);  // still paired
  EXPECT_TRUE(snackBars.contains("Config cleared"));
  // The re-enable of auto-connect after the stop finds no document and leaves it off.
  spinFor(timings.autoConnectReenableDelay * 2);
  EXPECT_FALSE(fake.autoConnect());

  page->copyConfigToClipboard();  // nothing to copy: nothing happens
  EXPECT_TRUE(clipboard.text.isEmpty());
  EXPECT_EQ(snackBars.last(), "Config cleared");
}

// ---- settings ----

TEST_F(HomeController, SettingsAreStoredAndRaiseTheBannerOnlyWhileATunnelIsUp) {
  storeConfig();
  start();
  page->toggleUseRelays(false);
  page->saveExitNodeSetting(QStringLiteral("10.42.0.7"));
  EXPECT_FALSE(page->reconnectNeeded());
  EXPECT_EQ(settings.store.readBool(settings_keys::kUseRelays), false);
  EXPECT_EQ(settings.store.readText(settings_keys::kSelectedExitNode), "10.42.0.7");

  run(page->connectVpn());
  page->saveExitNodeSetting(std::nullopt);
  EXPECT_FALSE(settings.store.readText(settings_keys::kSelectedExitNode));
  EXPECT_TRUE(appLogged("] No exit node set"));
  EXPECT_TRUE(page->reconnectNeeded());

  page->copyConfigToClipboard();
  EXPECT_EQ(clipboard.text, *page->configJson());
}

TEST_F(HomeController, SwitchingAutoConnectOnAlsoStartsWithTheSession) {
  start();
  run(page->toggleAutoConnect(true));
  EXPECT_TRUE(waitUntil([this] { return launcher.enabled && !page->isAutoStartBusy(); }));
  EXPECT_EQ(snackBars, QStringList({"Auto-connect enabled", "Auto-start with OS enabled"}));
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), true);

  run(page->toggleAutoConnect(false));
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_TRUE(launcher.enabled);  // switching auto-connect off leaves the start with the session

  launcher.failSwitch = true;
  run(page->toggleAutoStart(false));
  EXPECT_EQ(snackBars.last(), "Error setting auto-start: Exception: Failed to set auto-start: access denied");
  EXPECT_TRUE(page->autoStart());
}

TEST_F(HomeController, ReconnectStopsAndStartsAgain) {
  storeConfig();
  start();
  run(page->reconnect());  // not connected: nothing
  EXPECT_EQ(fake.requestCount("/stop"), 0);

  run(page->connectVpn());
  serviceLog(nowLine(kHandshake));
  page->toggleUseRelays(false);
  ASSERT_TRUE(page->showReconnectBanner());
  const int starts = fake.requestCount("/start");
  run(page->reconnect());
  EXPECT_EQ(fake.requestCount("/start"), starts + 1);
  EXPECT_FALSE(page->reconnectNeeded());
  EXPECT_TRUE(fake.lastConfig().contains("\"use_relays\":false"));
}

TEST_F(HomeController, FollowsTheServicesStatusPoll) {
  serviceOptions.statusPollInterval = 50ms;
  start();
  fake.setStatus("stopped");
  EXPECT_TRUE(waitUntil([this] { return page->statusText() == "Stopped"; }, 3s));
  fake.setStatus("connected");
  EXPECT_TRUE(waitUntil([this] { return page->statusText() == "Connecting"; }, 3s));  // no handshake yet
  EXPECT_TRUE(page->isConnecting());
}
