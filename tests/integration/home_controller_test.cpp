// The home controller against the real service client and an in-process fake of the background
// service: start-up outcomes, the connection status table, the logs, import and settings.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>
#include <functional>

#include "async/wait_for.h"
#include "errors.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"

using namespace std::chrono_literals;
using Behaviour = FakeTessarineService::Behaviour;

namespace {

// Builds one service log line with a time="..." field ahead of the rest of the line. The instant
// is converted to UTC and printed as ISO with milliseconds, so a local QDateTime still names the
// same moment. OnlyLogLinesOfTheAttemptCount uses this to stamp lines a set number of seconds
// before an attempt, for example attempt.addSecs(-60).
QString lineAt(const QDateTime& at, const QString& rest) {
  return QStringLiteral("time=\"%1\" %2").arg(at.toUTC().toString(Qt::ISODateWithMs), rest);
}

// Stamps the line with the moment it is built. Cases should call this only when their step runs,
// because a stamp taken early can fall outside the attempt's window on a slow machine.
QString nowLine(const QString& rest) {
  return lineAt(QDateTime::currentDateTimeUtc(), rest);
}

// Bodies carry no time field, so every use must stamp them through nowLine or lineAt before they
// reach the service log.
const QString kHandshake = QStringLiteral("level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");
const QString kError = QStringLiteral("level=error msg=\"Failed to start the tunnel\"");

// The expected state of the connection part as a single value. Field order matches the brace
// initializers used below, for example {true, false, false, "Connected"} means connected, not
// connecting, not disconnecting, status "Connected".
struct Flags {
  bool connected;
  bool connecting;
  bool disconnecting;
  const char* status;
};

// Each flag is checked on its own, so a failure names the flag that differs. The status text is
// converted to std::string so it can be compared with the const char* in Flags.
void expectFlags(const HomeConnection& page, const Flags& expected) {
  EXPECT_EQ(page.isConnected(), expected.connected);
  EXPECT_EQ(page.isConnecting(), expected.connecting);
  EXPECT_EQ(page.isDisconnecting(), expected.disconnecting);
  EXPECT_EQ(page.statusText().toStdString(), expected.status);
}

}  // namespace

// Adds nothing to the fixture. Every helper these tests use (start, run, serviceLog, the fakes)
// comes from HomePageFixture.
class HomeController : public HomePageFixture {};

// ---- start-up ----

TEST_F(HomeController, StartsReadyWithTheStoredDocumentAndSettings) {
  // The stored document, exit node and auto-start value should all be visible on the page once
  // start() returns. The relay key is left unwritten so its default can be checked.
  storeConfig();
  settings.store.writeText(settings_keys::kSelectedExitNode, "10.42.0.7");
  settings.store.writeBool(settings_keys::kAutoStartWithOs, true);
  start();
  EXPECT_TRUE(startup().isInitialized());
  EXPECT_FALSE(startup().initError());
  EXPECT_TRUE(configuration().hasConfig());
  EXPECT_EQ(configuration().siteName(), "Unknown Site");
  EXPECT_EQ(homeSettings().selectedExitNode(), "10.42.0.7");
  EXPECT_TRUE(homeSettings().useRelays());  // nothing stored: relays on
  EXPECT_TRUE(homeSettings().autoStart());
  EXPECT_TRUE(appLogged("] Loaded saved configuration"));
  // The page opens on the VPN tab, so the refresh period is the one for tabs other than Logs.
  EXPECT_EQ(page->logRefreshPeriod(), timings.logRefreshElsewhere);
  expectFlags(connection(), {false, false, false, "Disconnected"});
}

// The four start-up loads stand alone: one value of the wrong type is logged and left at its
// default, and the others still load.
TEST_F(HomeController, EachStartupLoadStandsAlone) {
  // Each case names one key, a function that overwrites it with a value of the wrong type, and the
  // app-log text expected for it.
  struct Case {
    const char* key;
    std::function<void(SettingsStore&)> spoil;
    const char* logged;  // none: the load falls back without a line of its own
  };
  const std::vector<Case> cases = {
      {"document", [](SettingsStore& s) { s.writeBool(settings_keys::kNebulaYaml.name, true); },
       "Error loading saved configuration: "},
      {"use_relays", [](SettingsStore& s) { s.writeText(settings_keys::kUseRelays.name, "no"); },
       "Error loading relay setting: "},
      {"selected_exit_node", [](SettingsStore& s) { s.writeBool(settings_keys::kSelectedExitNode.name, true); },
       "Error loading exit node setting: "},
      {"auto-start", [](SettingsStore& s) { s.writeText(settings_keys::kAutoStartWithOs.name, "yes"); }, nullptr},
  };
  // Auto-connect is on in the service for every case, so each case also shows that a spoiled key
  // does not disturb that value.
  fake.setAutoConnect(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Dropping the page makes start() build a new one that reads the store again. The service
    // client is kept.
    page.reset();
    storeConfig();
    settings.store.writeText(settings_keys::kSelectedExitNode, "10.42.0.7");
    settings.store.writeBool(settings_keys::kUseRelays, false);
    settings.store.writeBool(settings_keys::kAutoStartWithOs, true);
    // Runs after the good values are written, so exactly one key per case holds a wrong-typed
    // value.
    c.spoil(settings.store);
    start();
    const std::string key = c.key;
    EXPECT_TRUE(startup().isInitialized());
    EXPECT_EQ(configuration().hasConfig(), key != "document");
    // Relays are stored off. Only when the use_relays key is spoiled does the load fall back to
    // its default of on, so true is expected in that case alone.
    EXPECT_EQ(homeSettings().useRelays(), key == "use_relays");  // stored off; the default is on
    EXPECT_EQ(homeSettings().selectedExitNode(),
              key == "selected_exit_node" ? std::nullopt : std::optional<QString>("10.42.0.7"));
    // Auto-start is stored on. A spoiled value falls back to off, which is also the only case with
    // no log line (logged is nullptr).
    EXPECT_EQ(homeSettings().autoStart(), key != "auto-start");
    EXPECT_TRUE(homeSettings().autoConnect());
    if (c.logged) {
      EXPECT_TRUE(std::any_of(logs().appLines().begin(), logs().appLines().end(),
                              [&](const QString& line) { return line.contains(c.logged); }));
    }
  }
}

// The stored intent says on while the service reports off. Start-up must switch the service on and
// say so in the app log.
TEST_F(HomeController, RestoresTheAutoConnectIntentTheServiceLost) {
  settings.store.writeBool(settings_keys::kAutoConnectIntent, true);
  fake.setAutoConnect(false);
  start();
  EXPECT_TRUE(fake.autoConnect());
  EXPECT_TRUE(homeSettings().autoConnect());
  EXPECT_TRUE(appLogged("Restored auto-connect setting after previous session"));

  // The intent only ever turns the setting on: a stored false leaves a service that is on, on.
  page.reset();
  // The service is still on from the first half. After start-up the stored intent reads true again
  // even though false was written, so start-up records the service's on state rather than turning
  // it off.
  settings.store.writeBool(settings_keys::kAutoConnectIntent, false);
  start();
  EXPECT_TRUE(homeSettings().autoConnect());
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), true);
}

// Both the service and its installer fail, so start-up ends with an error. The installer's text
// should reappear inside the logged exception.
TEST_F(HomeController, AFailedStartOffersRetry) {
  fake.setReachable(false);
  setBinary("12", 1, "install failed badly");
  start();
  EXPECT_FALSE(startup().isInitialized());
  ASSERT_TRUE(startup().initError());
  EXPECT_FALSE(startup().showRepairPairing());
  // No log-refresh timer runs while start-up has failed.
  EXPECT_FALSE(page->logRefreshPeriod());
  EXPECT_TRUE(appLogged("] Failed to initialize VPN service: Exception: Failed to install service: install failed badly"));

  fake.setReachable(true);
  // The retry task is created but not yet run. The assertion that follows checks that starting it
  // has already cleared the error.
  auto retry = startup().retryInitialization();
  EXPECT_FALSE(startup().initError());  // the progress indicator shows until the outcome
  run(std::move(retry));
  EXPECT_TRUE(startup().isInitialized());
  EXPECT_TRUE(page->logRefreshPeriod());
}

TEST_F(HomeController, AServicePairedWithSomeoneElseOffersRepair) {
  // The fake rejects the app's credentials. Start-up should then offer repair of the pairing, not
  // a plain retry.
  fake.setBehaviour(Behaviour::rejectSecret);
  start();
  EXPECT_FALSE(startup().isInitialized());
  EXPECT_TRUE(startup().showRepairPairing());
  ASSERT_TRUE(startup().initError());
  EXPECT_TRUE(startup().initError()->contains("did not accept this app's credentials"));
  EXPECT_FALSE(page->logRefreshPeriod());  // no timer while the tabs are not shown

  // With the fake back to normal, the repair re-installs the service and start-up completes.
  fake.setBehaviour(Behaviour::normal);  // the re-install pairs the service with our secret
  run(startup().repairServicePairing());
  EXPECT_TRUE(startup().isInitialized());
  EXPECT_FALSE(startup().showRepairPairing());
}

TEST_F(HomeController, TheLogTimerFollowsTheSelectedTab) {
  storeConfig();
  start();
  // Each tab choice and each lifecycle change recomputes the period. Pausing stops the timer, and
  // resuming restores the period for the tab that is selected, here Config.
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
  // A short Logs-tab period lets several ticks fall within the two-second wait below.
  timings.logRefreshOnLogsTab = 50ms;
  start();
  page->setTabIndex(VpnHomePageState::LogsTab);
  // This line is unstamped and is appended behind the app's back. Only a timer-driven fetch can
  // bring it onto the screen.
  fake.appendLogLine("level=info msg=fresh");
  EXPECT_TRUE(waitUntil([this] { return logs().serviceLines().contains("level=info msg=fresh"); }, 2s));
}

TEST_F(HomeController, WindowEventsHideAndTheTrayShowsAgain) {
  start();
  // Both close and minimize only hide the window.
  page->onWindowClose();
  page->onWindowMinimize();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "hide"}));
  trayIcon.events.iconClicked();
  // The tray click is handled in a later turn of the event loop, so the test waits until show and
  // focus follow the two hides.
  EXPECT_TRUE(waitUntil([this] { return window.calls.size() == 4; }));
  EXPECT_EQ(window.calls[2], "show");
  EXPECT_EQ(window.calls[3], "focus");
}

// ---- connect and disconnect: the status table ----

TEST_F(HomeController, ConnectWithoutADocumentOnlyAsksForOne) {
  start();
  // With no stored document, the connect shows a message and sends no start request.
  run(connection().connectVpn());
  EXPECT_EQ(snackBars, QStringList{"Please scan a config first"});
  EXPECT_EQ(snackBarDurations, QList<int>{4000});  // the standard message bar's time
  expectFlags(connection(), {false, false, false, "Disconnected"});
  EXPECT_EQ(fake.requestCount("/start"), 0);
}

// A connect posts the document as JSON and stays in Connecting until the log shows a handshake.
TEST_F(HomeController, ConnectPostsTheProcessedDocumentAndWaitsForTheHandshake) {
  storeConfig();
  start();
  run(connection().connectVpn());
  expectFlags(connection(), {false, true, false, "Connecting"});
  // The posted document carries a "firewall" key, a sign that the document was processed before it
  // was posted.
  EXPECT_TRUE(fake.lastConfig().contains("\"firewall\""));
  EXPECT_TRUE(appLogged("VPN connection initiated, waiting for handshake..."));
  // The tray tooltip follows the state as well.
  EXPECT_TRUE(trayIcon.toolTips.back().contains("Connecting")) << trayIcon.toolTips.back().toStdString();

  serviceLog(nowLine(kHandshake));
  expectFlags(connection(), {true, false, false, "Connected"});
}

TEST_F(HomeController, StatusReportsAndLogLinesFollowTheTable) {
  // Log lines are stamped when their step runs: the attempt counts only lines at most a few
  // seconds older than itself, and the cases before take their time.
  struct Step {
    // A step is a status report, a batch of log lines, a connect or a stop. For the first two,
    // text holds the report or the unstamped lines.
    enum Kind { report, log, connect, disconnect } kind;
    QStringList text;  // the report, or the log lines (without their time)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Flags expected;
  };
  // Rules, in the order of the cases. An error line during an attempt gives Error, but a handshake
  // in the same batch wins. A failed handshake send is no failure. An error line with no attempt
  // changes nothing. "connected" is believed before any attempt, or during one only after a
  // handshake. Other reports are shown as their own status, and an empty one as Disconnected.
  // While disconnecting, "connected" reports and log lines are ignored, and any other report ends
  // the disconnecting state.
  const std::vector<Case> cases = {
      {"error line during the attempt", {{Step::connect, {}}, {Step::log, {kError}}}, {false, false, false, "Error"}},
      {"handshake and error in one batch",
       {{Step::connect, {}}, {Step::log, {kError, kHandshake}}},
       {true, false, false, "Connected"}},
      {"quiet handshake-send error",
       {{Step::connect, {}}, {Step::log, {"level=error msg=\"Failed to send handshake message\""}}},
       {false, true, false, "Connecting"}},
      {"error line without an attempt", {{Step::log, {kError}}}, {false, false, false, "Disconnected"}},
      {"connected report before any attempt: the report decides", {{Step::report, {"connected"}}}, {true, false, false, "Connected"}},
      {"connected report while connecting", {{Step::connect, {}}, {Step::report, {"connected"}}}, {false, true, false, "Connecting"}},
      {"connected report after the handshake",
       {{Step::connect, {}}, {Step::log, {kHandshake}}, {Step::report, {"connected"}}},
       {true, false, false, "Connected"}},
      {"other report, not connecting", {{Step::report, {"stopped"}}}, {false, false, false, "Stopped"}},
      {"empty report", {{Step::report, {""}}}, {false, false, false, "Disconnected"}},
      {"other report while connecting: the attempt goes on",
       {{Step::connect, {}}, {Step::report, {"disconnected"}}},
       {false, true, false, "Connecting"}},
      {"after the stop", {{Step::connect, {}}, {Step::disconnect, {}}}, {false, false, true, "Disconnected"}},
      {"connected report while disconnecting is ignored",
       {{Step::connect, {}}, {Step::disconnect, {}}, {Step::report, {"connected"}}},
       {false, false, true, "Disconnected"}},
      {"other report ends the disconnecting state",
       {{Step::connect, {}}, {Step::disconnect, {}}, {Step::report, {"disconnected"}}},
       {false, false, false, "Disconnected"}},
      {"log lines while disconnecting change nothing",
       {{Step::connect, {}}, {Step::disconnect, {}}, {Step::log, {kHandshake}}},
       {false, false, true, "Disconnected"}},
  };
  storeConfig();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page, service, status and log are all reset, so each case starts with no attempt and an
    // empty log.
    page.reset();
    service.reset();
    fake.setStatus("disconnected");
    fake.clearLog();
    start();
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::report: connection().applyStatus(step.text.first()); break;
        case Step::log: {
          // All lines of a step are stamped now and joined into one batch, so a single fetch sees
          // them together, as the "handshake and error in one batch" case needs.
          QStringList stamped;
          for (const QString& line : step.text) stamped.append(nowLine(line));
          serviceLog(stamped.join('\n'));
          break;
        }
        case Step::connect: run(connection().connectVpn()); break;
        case Step::disconnect: run(connection().disconnectVpn()); break;
      }
    }
    expectFlags(connection(), c.expected);
  }
}

TEST_F(HomeController, OnlyLogLinesOfTheAttemptCount) {
  storeConfig();
  start();
  run(connection().connectVpn());
  serviceLog(nowLine(kHandshake));
  run(connection().disconnectVpn());
  // This report ends the disconnecting state left by the stop, so the second attempt starts from
  // plain Disconnected.
  connection().applyStatus("disconnected");
  expectFlags(connection(), {false, false, false, "Disconnected"});

  // The handshake of the first connection stands before the new attempt's index; one logged a
  // minute before the attempt is too old. (Times are taken from just before the attempt, not from
  // when the line is added: on a slow machine seconds may pass in between.)
  const QDateTime attempt = QDateTime::currentDateTimeUtc();
  run(connection().connectVpn());
  // The line is new to the log, past the attempt's index. Its stamp alone, sixty seconds before
  // the attempt, must keep it from counting.
  serviceLog(lineAt(attempt.addSecs(-60), kHandshake));
  // The stale handshake leaves the attempt Connecting.
  expectFlags(connection(), {false, true, false, "Connecting"});
  // A handshake 4 s older than the attempt still counts (clocks differ a little).
  serviceLog(lineAt(attempt.addSecs(-4), kHandshake));
  // The line stamped four seconds early is accepted. The cut-off therefore lies between four and
  // sixty seconds before the attempt.
  expectFlags(connection(), {true, false, false, "Connected"});
}

TEST_F(HomeController, AShrunkenServiceLogIsReadFromItsStart) {
  storeConfig();
  start();
  for (int i = 0; i < 5; ++i) fake.appendLogLine(nowLine("level=info msg=old"));
  run(connection().getLogs());
  run(connection().connectVpn());  // the attempt starts after line 5
  // The service restarted: its log now holds two lines, the second a handshake.
  const std::string restarted = (nowLine("level=info msg=started") + "\n" + nowLine(kHandshake)).toStdString();
  fake.setReply("/logs", 200, Document{{"data", restarted}});
  run(connection().getLogs());
  expectFlags(connection(), {true, false, false, "Connected"});
}

// A restarted service whose new log is already longer than the old one when it is fetched:
// it is another log, read from its start (its handshake would lie before the old index).
TEST_F(HomeController, ARestartedServiceLogIsReadFromItsStartWhateverItsLength) {
  storeConfig();
  start();
  for (int i = 0; i < 5; ++i) fake.appendLogLine(nowLine(QStringLiteral("level=info msg=\"old %1\"").arg(i)));
  run(connection().getLogs());
  run(connection().connectVpn());  // the attempt starts after line 5
  fake.clearLog();
  fake.appendLogLine(nowLine("level=info msg=\"Starting the tunnel\" subsystem=tessarine"));
  fake.appendLogLine(nowLine(kHandshake));
  for (int i = 0; i < 6; ++i) fake.appendLogLine(nowLine(QStringLiteral("level=info msg=\"new %1\"").arg(i)));
  run(connection().getLogs());
  expectFlags(connection(), {true, false, false, "Connected"});
}

// A service log bounded in length stays at its limit while new lines push the oldest out: the
// attempt's lines are still found (counted by length alone they would never be).
TEST_F(HomeController, AHandshakeInALogAtItsLengthLimitCounts) {
  storeConfig();
  // The fake keeps at most twenty lines and drops the oldest when a new one comes. Filling it
  // before start-up puts the log at its limit from the first fetch.
  fake.setLogLineLimit(20);
  for (int i = 0; i < 20; ++i) fake.appendLogLine(nowLine(QStringLiteral("level=info msg=\"old %1\"").arg(i)));
  start();
  run(connection().connectVpn());
  // This line pushes the oldest out, so the length stays at twenty while the content moves on.
  fake.appendLogLine(nowLine("level=info msg=\"Tunnel started\""));
  run(connection().getLogs());
  serviceLog(nowLine(kHandshake));
  ASSERT_EQ(logs().serviceLines().size(), 20);
  expectFlags(connection(), {true, false, false, "Connected"});
}

TEST_F(HomeController, ConnectFromErrorStopsTheServiceFirst) {
  storeConfig();
  start();
  run(connection().connectVpn());
  serviceLog(nowLine(kError));
  ASSERT_EQ(connection().statusText(), "Error");
  // From Error, a connect first sends one extra stop to the service and then starts again.
  const int stopsBefore = fake.requestCount("/stop");
  run(connection().connectVpn());
  EXPECT_EQ(fake.requestCount("/stop"), stopsBefore + 1);
  EXPECT_TRUE(appLogged("Connecting from error state - stopping service first..."));
  expectFlags(connection(), {false, true, false, "Connecting"});
}

TEST_F(HomeController, AFailedStartShowsTheError) {
  storeConfig();
  start();
  // A 500 reply carrying a message makes the start fail. The message ends the formatted error
  // text, which is shown both in the app log and in a message bar.
  fake.setReply("/start", 500, Document{{"message", "tunnel device busy"}});
  run(connection().connectVpn());
  expectFlags(connection(), {false, false, false, "Error"});
  EXPECT_TRUE(appLogged("Connection failed: ServiceRequestError(REQUEST_FAILED): tunnel device busy"));
  EXPECT_TRUE(snackBars.contains("Connection failed: ServiceRequestError(REQUEST_FAILED): tunnel device busy"));
}

// The reason under "Error": the last error line's message, or the failed request's.
TEST_F(HomeController, TheErrorSaysWhy) {
  const QString tunDevice =
      QStringLiteral("level=error msg=\"Failed to get a tun/tap device\" error=\"operation not permitted\"");
  const QString processEnded = QStringLiteral(
      "level=error msg=\"The tunnel process ended unexpectedly: nebula exited with code 1\" subsystem=tessarine");
  storeConfig();
  start();
  // Before any error the reason is empty.
  EXPECT_EQ(connection().errorReason(), "");

  fake.setReply("/start", 500, Document{{"message", "tunnel device busy"}});
  run(connection().connectVpn());
  EXPECT_EQ(connection().statusText(), "Error");
  EXPECT_EQ(connection().errorReason(), "tunnel device busy");
  // A reason quoting someone else's text shows its controls instead of obeying them.
  fake.setReply("/start", 500, Document{{"message", "cert of invoice\u202Etxt.exe refused"}});
  run(connection().connectVpn());
  // The expected text holds the six characters backslash, u, 2, 0, 2, E in place of the control
  // character, so the reason's characters show in their original order.
  EXPECT_EQ(connection().errorReason(), "cert of invoice\\u202Etxt.exe refused");

  // A start that succeeds leaves Error, and its reason goes with it.
  fake.setReply("/start", 200, Document{{"message", "started"}});
  run(connection().connectVpn());
  EXPECT_EQ(connection().errorReason(), "");  // gone with the state
  serviceLog(nowLine(tunDevice));
  // The reason joins the line's msg and its error field with ": ".
  EXPECT_EQ(connection().errorReason(), "Failed to get a tun/tap device: operation not permitted");
  serviceLog(nowLine(processEnded));  // the last error line tells
  EXPECT_EQ(connection().errorReason(), "The tunnel process ended unexpectedly: nebula exited with code 1");

  // Reported by the service before any attempt of this run: its log tells why.
  page.reset();
  // A new service client and a log holding only the device error. A status report of "error"
  // before any attempt must take its reason from that line.
  service.reset();
  fake.clearLog();
  fake.appendLogLine(nowLine(tunDevice));
  start();
  connection().applyStatus("error");
  EXPECT_EQ(connection().statusText(), "Error");
  EXPECT_EQ(connection().errorReason(), "Failed to get a tun/tap device: operation not permitted");

  // With the stored document removed, the connect fails at loading, and the reason says so.
  ConfigService::clearConfig(settings.store);
  run(connection().connectVpn());
  EXPECT_EQ(connection().errorReason(), "Failed to load configuration from storage");
}

// The tray shows the stop itself, and announces the tunnel's end only once it is down.
TEST_F(HomeController, TheTrayFollowsAStop) {
  // Collects the titles of all notifications shown so far, oldest first.
  const auto shownTitles = [this] {
    QStringList titles;
    for (const DesktopNotification& n : notifier.shown) titles << n.title;
    return titles;
  };
  storeConfig();
  start();
  // Runs once with the tunnel up and once with a bare attempt. Only the first should end with a
  // Disconnected notification.
  for (const bool tunnelUp : {true, false}) {
    SCOPED_TRACE(tunnelUp ? "a connected tunnel" : "an attempt");
    run(connection().connectVpn());
    if (tunnelUp) serviceLog(nowLine(kHandshake));
    ASSERT_EQ(connection().isConnected(), tunnelUp);
    if (tunnelUp) {
      // The Connected notification is awaited before shownBefore is taken, so it cannot arrive
      // later and be counted as part of the stop.
      EXPECT_TRUE(waitUntil([&] { return shownTitles().endsWith("VPN Connected"); }));
    }
    const qsizetype shownBefore = notifier.shown.size();

    // Holding the stop's reply keeps the app in the middle of the stop while the tray is checked.
    fake.holdNext("/stop");
    QCoro::Task<void> stopping = connection().disconnectVpn();
    ASSERT_TRUE(waitUntil([this] { return fake.heldCount("/stop") == 1; }));
    ASSERT_TRUE(trayIcon.item("toggle_connection"));
    EXPECT_EQ(trayIcon.item("toggle_connection")->label, "Disconnecting...");
    EXPECT_FALSE(trayIcon.item("toggle_connection")->enabled);
    // The tooltip names the stop in progress and, in parentheses, the site name.
    EXPECT_EQ(trayIcon.toolTips.back(), "Orlimo Doduz - Disconnecting (Unknown Site)");
    spinFor(50ms);
    // The tunnel is not down yet, so the notifier shows nothing new. Notifications are shown in a
    // later turn, so the test waits before counting.
    EXPECT_EQ(notifier.shown.size(), shownBefore);  // the tunnel is not down yet

    ASSERT_TRUE(fake.release("/stop"));
    run(std::move(stopping));
    // Only the service's report ends the disconnecting state, and with it the tray item returns to
    // "Connect".
    connection().applyStatus("disconnected");
    EXPECT_EQ(trayIcon.item("toggle_connection")->label, "Connect");
    spinFor(50ms);
    EXPECT_EQ(shownTitles().mid(shownBefore), tunnelUp ? QStringList{"VPN Disconnected"} : QStringList{});
  }
}

TEST_F(HomeController, AManualStopSuspendsAutoConnectForAWhile) {
  storeConfig();
  fake.setAutoConnect(true);
  start();
  ASSERT_TRUE(homeSettings().autoConnect());
  run(connection().connectVpn());
  run(connection().disconnectVpn());
  // A manual stop switches auto-connect off in both the service and the app.
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_FALSE(homeSettings().autoConnect());
  EXPECT_TRUE(snackBars.contains("Disconnected successfully!"));
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), true);  // the intent stays
  // After the re-enable delay both are switched on again, within three seconds.
  EXPECT_TRUE(waitUntil([this] { return fake.autoConnect() && homeSettings().autoConnect(); }, 3s));
  EXPECT_TRUE(appLogged("Auto-connect re-enabled"));

  // With auto-connect off, a stop switches nothing.
  fake.setAutoConnect(false);
  // With both the service setting and the stored intent off, there is nothing to suspend, and
  // after twice the delay auto-connect is still off.
  settings.store.writeBool(settings_keys::kAutoConnectIntent, false);
  page.reset();
  start();
  run(connection().disconnectVpn());
  spinFor(timings.autoConnectReenableDelay * 2);
  EXPECT_FALSE(fake.autoConnect());
}

TEST_F(HomeController, QuitStopsAConnectedTunnelButNotAnAttempt) {
  storeConfig();
  start();
  // The attempt is only Connecting, so quitting from the tray closes the window without sending a
  // stop.
  run(connection().connectVpn());
  const int stops = fake.requestCount("/stop");
  trayIcon.events.menuItemClicked(*trayIcon.item("quit"));
  EXPECT_TRUE(waitUntil([this] { return !window.calls.empty() && window.calls.back() == "destroy"; }));
  EXPECT_EQ(fake.requestCount("/stop"), stops);

  // Once the handshake makes it Connected, quitting sends exactly one stop.
  serviceLog(nowLine(kHandshake));
  ASSERT_TRUE(connection().isConnected());
  trayIcon.events.menuItemClicked(*trayIcon.item("quit"));
  EXPECT_TRUE(waitUntil([&] { return fake.requestCount("/stop") == stops + 1; }));
}

// ---- logs ----

TEST_F(HomeController, KeepsTheLast1000AppLogLines) {
  start();
  for (int i = 0; i < 1001 + 50; ++i) logs().addLog(QStringLiteral("line %1").arg(i));
  ASSERT_EQ(logs().appLines().size(), 1000);
  EXPECT_TRUE(logs().appLines().first().endsWith("] line 51"));
  EXPECT_TRUE(logs().appLines().last().endsWith("] line 1050"));
}

// ---- import, resync, clear ----

TEST_F(HomeController, ImportsResyncsAndRaisesTheBannerOnlyWhileConnected) {
  start();
  // The picker returns a path in the test resources. The file is written before the import reads
  // it.
  picker.answer = {resources.filePath("device.yaml")};
  QFile file(picker.answer.first());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("static_host_map:\n  '10.42.0.1': ['lh:4242']\npki: {key: mine}\nrelay: {am_relay: false, relays: [a]}\n"
             "tsrn_https_insecure: true\n");
  file.close();
  run(configuration().uploadConfigFile());
  // With no other name given, the site is named after the first key of static_host_map.
  EXPECT_EQ(configuration().siteName(), "10.42.0.1");
  EXPECT_TRUE(snackBars.contains("Config uploaded successfully!"));
  // No tunnel is running yet, so the import raises no reconnect.
  EXPECT_FALSE(connection().reconnectNeeded());

  run(connection().connectVpn());
  // The scanned code is a JSON string that holds YAML. The resync must unquote it before merging.
  qrScan.answer = QStringLiteral("\"static_host_map: {'10.42.0.9': ['new:4242']}\\npki: {key: theirs}\\nrelay: {relays: [b]}\\ntsrn_https_insecure:\\n\"");
  run(configuration().resyncQR());
  const Document stored = document::parseJson(ConfigService::loadSavedConfig(settings.store)->toStdString());
  EXPECT_EQ(stored["static_host_map"].dump(), R"({"10.42.0.9":["new:4242"]})");
  EXPECT_EQ(stored["pki"]["key"], "mine");                                      // not a network-wide key
  EXPECT_EQ(stored["relay"].dump(), R"({"am_relay":false,"relays":["b"]})");  // only relays replaced
  EXPECT_TRUE(stored["tsrn_https_insecure"].is_null());                       // present but empty: replaced
  EXPECT_EQ(configuration().siteName(), "10.42.0.9");
  EXPECT_TRUE(appLogged("Updated property: relay.relays"));
  // The attempt started above, though still Connecting without a handshake, is enough for the
  // resync to raise the reconnect banner.
  EXPECT_TRUE(connection().reconnectNeeded());
  EXPECT_TRUE(page->showReconnectBanner());
}

TEST_F(HomeController, AnInvalidDocumentIsReportedTwiceAndChangesNothing) {
  storeConfig();
  start();
  const QString before = *configuration().configJson();
  picker.answer = {resources.filePath("bad.yaml")};
  QFile file(picker.answer.first());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file is valid YAML but a list, not a mapping, so the import rejects it.
  file.write("- just\n- a list\n");
  file.close();
  run(configuration().uploadConfigFile());
  // The rejection shows two message bars: the format error itself, then the upload error wrapping
  // it.
  ASSERT_EQ(snackBars.size(), 2);
  EXPECT_TRUE(snackBars[0].startsWith("Invalid config format: "));
  EXPECT_TRUE(snackBars[1].startsWith("Error uploading file: Invalid config format: "));
  EXPECT_EQ(*configuration().configJson(), before);

  // An empty answer stands for a cancelled file dialog.
  picker.answer = {};
  run(configuration().uploadConfigFile());
  EXPECT_EQ(snackBars.last(), "Error uploading file: Exception: File upload cancelled");
}

TEST_F(HomeController, ClearingWhileConnectedStopsAndResetsEverything) {
  storeConfig();
  fake.setAutoConnect(true);
  settings.store.writeBool(settings_keys::kUseRelays, false);
  start();
  // Auto-start is switched on first, so the clear can be seen switching it off.
  run(homeSettings().toggleAutoStart(true));
  run(connection().connectVpn());
  serviceLog(nowLine(kHandshake));
  ASSERT_TRUE(connection().isConnected());

  run(configuration().clearConfig());
  // At least one stop is expected, not exactly one, so extra stops sent during the clear pass.
  EXPECT_GE(fake.requestCount("/stop"), 1);
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_FALSE(launcher.enabled);
  EXPECT_FALSE(configuration().hasConfig());
  EXPECT_TRUE(homeSettings().useRelays());
  EXPECT_FALSE(homeSettings().autoStart());
  // No status report has come since the stop, so the connection still shows disconnecting.
  expectFlags(connection(), {false, false, true, "Disconnected"});
  EXPECT_FALSE(ConfigService::loadSavedConfig(settings.store));
  // The clear resets the document and settings but keeps the service secret, so the pairing with
  // the service survives.
  EXPECT_EQ(settings.store.readText(settings_keys::kServiceSecret), kSecret);  // still paired
  EXPECT_TRUE(snackBars.contains("Config cleared"));
  // The re-enable of auto-connect after the stop finds no document and leaves it off.
  spinFor(timings.autoConnectReenableDelay * 2);
  EXPECT_FALSE(fake.autoConnect());

  configuration().copyConfigToClipboard();  // nothing to copy: nothing happens
  EXPECT_TRUE(clipboard.text.isEmpty());
  EXPECT_EQ(snackBars.last(), "Config cleared");
}

// ---- settings ----

TEST_F(HomeController, SettingsAreStoredAndRaiseTheBannerOnlyWhileATunnelIsUp) {
  storeConfig();
  start();
  run(homeSettings().toggleUseRelays(false));
  run(homeSettings().saveExitNodeSetting(QStringLiteral("10.42.0.7")));
  // No tunnel is up, so saving settings raises no reconnect.
  EXPECT_FALSE(connection().reconnectNeeded());
  EXPECT_EQ(settings.store.readBool(settings_keys::kUseRelays), false);
  EXPECT_EQ(settings.store.readText(settings_keys::kSelectedExitNode), "10.42.0.7");

  run(connection().connectVpn());
  // Saving no exit node removes the stored key. The attempt running since connectVpn makes the
  // change raise a reconnect.
  run(homeSettings().saveExitNodeSetting(std::nullopt));
  EXPECT_FALSE(settings.store.readText(settings_keys::kSelectedExitNode));
  EXPECT_TRUE(appLogged("] No exit node set"));
  EXPECT_TRUE(connection().reconnectNeeded());

  configuration().copyConfigToClipboard();
  // The clipboard receives the same JSON the configuration part exposes.
  EXPECT_EQ(clipboard.text, *configuration().configJson());
}

TEST_F(HomeController, SwitchingAutoConnectOnAlsoStartsWithTheSession) {
  start();
  run(homeSettings().toggleAutoConnect(true));
  // Auto-start is switched on as a follow-up that finishes later. The test waits for both the
  // launcher and the busy flag before checking the messages.
  EXPECT_TRUE(waitUntil([this] { return launcher.enabled && !homeSettings().isAutoStartBusy(); }));
  EXPECT_EQ(snackBars, QStringList({"Auto-connect enabled", "Auto-start with OS enabled"}));
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), true);

  run(homeSettings().toggleAutoConnect(false));
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_TRUE(launcher.enabled);  // switching auto-connect off leaves the start with the session

  // The launcher now fails any switch. The message says why, and the setting stays on.
  launcher.failSwitch = true;
  run(homeSettings().toggleAutoStart(false));
  EXPECT_EQ(snackBars.last(), "Error setting auto-start: Exception: Failed to set auto-start: access denied");
  EXPECT_TRUE(homeSettings().autoStart());
}

TEST_F(HomeController, ReconnectStopsAndStartsAgain) {
  storeConfig();
  start();
  // With no tunnel up, reconnect sends nothing.
  run(connection().reconnect());  // not connected: nothing
  EXPECT_EQ(fake.requestCount("/stop"), 0);

  run(connection().connectVpn());
  serviceLog(nowLine(kHandshake));
  // Changing relays while Connected raises the banner. The reconnect then sends one more start,
  // with the new setting in the posted document.
  run(homeSettings().toggleUseRelays(false));
  ASSERT_TRUE(page->showReconnectBanner());
  const int starts = fake.requestCount("/start");
  run(connection().reconnect());
  EXPECT_EQ(fake.requestCount("/start"), starts + 1);
  EXPECT_FALSE(connection().reconnectNeeded());
  EXPECT_TRUE(fake.lastConfig().contains("\"use_relays\":false"));
}

TEST_F(HomeController, FollowsTheServicesStatusPoll) {
  // A 50 ms poll lets the status changes below reach the app within the waits.
  serviceOptions.statusPollInterval = 50ms;
  start();
  fake.setStatus("stopped");
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Stopped"; }, 3s));
  // Before any attempt of this run the service's word decides: the app did not start this tunnel.
  fake.setStatus("connected");
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Connected"; }, 3s));
  EXPECT_TRUE(connection().isConnected());
}

TEST_F(HomeController, AnUnusableStoredDocumentFailsTheConnectAndSendsNothing) {
  // The first value is unfinished JSON and the second a JSON array. Both count as a stored
  // document, yet neither can be used.
  for (const char* stored : {"{\"a\":", "[1,2]"}) {
    SCOPED_TRACE(stored);
    settings.store.writeText(settings_keys::kNebulaYaml, stored);
    page.reset();
    snackBars.clear();
    start();
    ASSERT_TRUE(configuration().hasConfig());
    run(connection().connectVpn());
    EXPECT_EQ(connection().state(), HomeConnection::State::Error);
    ASSERT_FALSE(snackBars.isEmpty());
    EXPECT_TRUE(snackBars.last().startsWith("Connection failed: ")) << snackBars.last().toStdString();
    // The failure comes before any request, so the service sees no start.
    EXPECT_EQ(fake.requestCount("/start"), 0);
  }
}

// ---- what the screens press ----

TEST_F(HomeController, ASecondPressWhileAnOperationRunsIsIgnored) {
  struct Case {
    const char* name;
    std::function<void()> press;
    std::function<bool()> busy;
    // runs counts how many times the flow completed: start requests, success messages, or install
    // runs for repair.
    std::function<int()> runs;  // how many times the flow ran
  };
  QFile file(resources.filePath("device.yaml"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The imported file and the scanned code differ, so each flow writes a valid document of its
  // own.
  file.write("lighthouse:\n  hosts: ['10.42.0.1']\n");
  file.close();
  picker.answer = {file.fileName()};
  qrScan.answer = QStringLiteral("lighthouse:\n  hosts: ['10.42.0.2']\n");
  const auto snackBarCount = [this](const QString& text) { return static_cast<int>(snackBars.count(text)); };
  const std::vector<Case> cases = {
      {"connect", [this] { connection().requestConnect(); }, [this] { return connection().busy(); },
       [this] { return fake.requestCount("/start"); }},
      {"import", [this] { configuration().requestUploadConfigFile(); }, [this] { return configuration().busy(); },
       [&] { return snackBarCount("Config uploaded successfully!"); }},
      {"resync by file", [this] { configuration().requestResyncFile(); }, [this] { return configuration().busy(); },
       [&] { return snackBarCount("Config re-synced successfully!"); }},
      {"resync by QR code", [this] { configuration().requestResyncQR(); }, [this] { return configuration().busy(); },
       [&] { return snackBarCount("Config re-synced successfully!"); }},
      {"clear", [this] { configuration().requestClearConfig(); }, [this] { return configuration().busy(); },
       [&] { return snackBarCount("Config cleared"); }},
      {"repair", [this] { startup().requestRepair(); }, [this] { return startup().busy(); },
       [this] { return runner.count("install"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.reset();
    storeConfig();
    snackBars.clear();
    fake.clearRequests();
    // Earlier runs are cleared so the install count for repair starts from zero in each case.
    runner.runs.clear();
    start();
    // The file dialog and the scanner stay open until both presses are in.
    picker.gate.close();
    qrScan.gate.close();
    c.press();
    // The busy flag is already set when the first press returns.
    EXPECT_TRUE(c.busy());
    // This press comes while the flow is busy, so it must not start a second run.
    c.press();
    picker.gate.open();
    qrScan.gate.open();
    EXPECT_TRUE(waitUntil([&] { return !c.busy(); }));
    EXPECT_EQ(c.runs(), 1);
    // Once busy has cleared, a new press runs the flow again, for two runs in all.
    c.press();  // a press after the end runs again
    EXPECT_TRUE(waitUntil([&] { return !c.busy(); }));
    EXPECT_EQ(c.runs(), 2);
  }
}

TEST_F(HomeController, SelectingTheSelectedTabAgainDoesNothing) {
  storeConfig();
  start();
  int changes = 0;
  QObject::connect(page.get(), &VpnHomePageState::tabIndexChanged, [&] { ++changes; });
  const qsizetype lines = logs().appLines().size();
  // The VPN tab is already selected, so choosing it again emits nothing and does not reread the
  // document.
  page->setTabIndex(VpnHomePageState::VpnTab);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(logs().appLines().size(), lines);  // the document was not read again
  // A real tab change rereads the stored document and logs that it was loaded.
  page->setTabIndex(VpnHomePageState::LogsTab);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(logs().appLines().last().endsWith("] Loaded saved configuration"));
}

// The service client belongs to the process: a page that goes leaves it working for the next.
TEST_F(HomeController, ASecondPageGetsALiveServiceClient) {
  serviceOptions.statusPollInterval = 50ms;
  start();
  // Only the page is dropped. The next start() builds a new page on the same service client, and
  // its status poll must still reach that page.
  page.reset();
  start();  // on the same client
  fake.setStatus("stopped");
  EXPECT_TRUE(waitUntil([this] { return connection().statusText() == "Stopped"; }, 5s));
}

TEST_F(HomeController, PartsSignalOnlyRealChanges) {
  storeConfig();
  start();
  int states = 0;
  int documents = 0;
  int relays = 0;
  QObject::connect(&connection(), &HomeConnection::stateChanged, [&] { ++states; });
  QObject::connect(&configuration(), &HomeConfiguration::documentChanged, [&] { ++documents; });
  QObject::connect(&homeSettings(), &HomeSettings::useRelaysChanged, [&] { ++relays; });
  // Each of these three calls leaves its value as it was, so no signal may fire.
  connection().applyStatus("disconnected");  // as it is
  page->setTabIndex(VpnHomePageState::ConfigTab);  // reads the same document again
  run(homeSettings().toggleUseRelays(true));       // on already
  EXPECT_EQ(states, 0);
  EXPECT_EQ(documents, 0);
  EXPECT_EQ(relays, 0);
  // These two calls do change a value, so each of their signals fires exactly once.
  connection().applyStatus("stopped");
  run(homeSettings().toggleUseRelays(false));
  EXPECT_EQ(states, 1);
  EXPECT_EQ(relays, 1);
}

TEST_F(HomeController, AnExitNodeThatIsNoAddressIsRefusedAndTheCanonicalOneStored) {
  start();
  // The address is not accepted in this form, so nothing is stored and the reason goes to the app
  // log.
  homeSettings().requestSaveExitNode(QStringLiteral("0x7f.0.0.1"));
  ASSERT_TRUE(waitUntil([this] { return appLogged("Error saving the exit node: \"0x7f.0.0.1\" is not an IP address"); }));
  EXPECT_FALSE(settings.store.readText(settings_keys::kSelectedExitNode.name));
  EXPECT_FALSE(homeSettings().selectedExitNode());

  // An IPv6 address in upper case with leading zeros is stored, shown and logged in its canonical
  // lower-case compressed form, fd00::1.
  run(homeSettings().saveExitNodeSetting(QStringLiteral("FD00::0001")));
  EXPECT_EQ(homeSettings().selectedExitNode(), "fd00::1");
  EXPECT_EQ(settings.store.readText(settings_keys::kSelectedExitNode.name), "fd00::1");
  EXPECT_TRUE(appLogged("] Exit node set to: fd00::1"));
}
