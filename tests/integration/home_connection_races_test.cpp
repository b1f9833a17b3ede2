// The home controller's requests and late replies in every order that matters, driven against
// the fake background service by holding a reply and releasing it after the next action.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"

using namespace std::chrono_literals;

namespace {

QString nowLine(const QString& rest) {
  return QStringLiteral("time=\"%1\" %2").arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), rest);
}

const QString kHandshake = QStringLiteral("level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");
const QString kError = QStringLiteral("level=error msg=\"Failed to open the tunnel device\"");
// A handshake of a tunnel long gone, still in the service's log.
const QString kOldHandshake =
    QStringLiteral("time=\"2019-03-01T10:00:00Z\" level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");

}  // namespace

class HomeConnectionRaces : public HomePageFixture {
 protected:
  // When the tunnel is started, the service logs this line, stamped with the time of the start
  // (a stamp taken earlier falls out of the attempt's window on a slow machine).
  void onStartLog(const QString& rest) {
    QObject::connect(&fake, &FakeTessarineService::requestReceived, [this, rest](const QString& path) {
      if (path == QStringLiteral("/start")) fake.appendLogLine(nowLine(rest));
    });
  }

  // Starts a connect whose start request the service answers only on release("/start").
  QCoro::Task<void> connectWithStartHeld() {
    fake.holdNext("/start");
    QCoro::Task<void> connecting = connection().connectVpn();
    EXPECT_TRUE(waitUntil([this] { return fake.heldCount("/start") == 1; }));
    return connecting;
  }

  int appLogCount(const QString& text) const {
    int n = 0;
    for (const QString& line : page->logs()->appLines()) n += line.endsWith(text) ? 1 : 0;
    return n;
  }
};

// The fault this guards against: the stop went out while the document was still being
// processed, and the attempt then started the tunnel behind the user's back.
TEST_F(HomeConnectionRaces, AStopDuringProcessingLeavesTheTunnelDown) {
  ConfigService::saveConfig(settings.store, "static_host_map:\n  '10.42.0.1': ['lh.test:4242']\nlighthouse:\n  hosts: ['10.42.0.1']\n");
  resolver.answer("lh.test", {"127.0.0.1"}, 300ms);
  start();
  QCoro::Task<void> connecting = connection().connectVpn();
  ASSERT_TRUE(waitUntil([this] { return resolver.asked.contains("lh.test"); }));
  run(connection().disconnectVpn());
  run(std::move(connecting));

  EXPECT_EQ(fake.requestCount("/start"), 0);
  EXPECT_EQ(fake.requestCount("/stop"), 1);
  EXPECT_EQ(connection().state(), HomeConnection::State::Disconnected);
  EXPECT_FALSE(appLogged("VPN connection initiated, waiting for handshake..."));
  EXPECT_FALSE(connection().busy());
}

TEST_F(HomeConnectionRaces, RequestsWhileTheStartIsOnItsWay) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> interrupt;
    bool stopFollowsTheStart;
    int starts;
    HomeConnection::State state;
  };
  const std::vector<Case> cases = {
      {"stop", [this] { return connection().disconnectVpn(); }, true, 1,
       HomeConnection::State::Disconnected},
      {"a second connect", [this] { return connection().connectVpn(); }, false, 2,
       HomeConnection::State::Connecting},
      {"clearing the document", [this] { return configuration().clearConfig(); }, true, 1,
       HomeConnection::State::Disconnected},
      {"quitting", [this] { return connection().stopForQuit(); }, false, 1,
       HomeConnection::State::Connecting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.reset();
    service.reset();
    fake.setStatus("disconnected");
    fake.clearRequests();
    storeConfig();
    start();
    QCoro::Task<void> connecting = connectWithStartHeld();
    QCoro::Task<void> interrupting = c.interrupt();
    const qsizetype requestsAtRelease = fake.requestPaths().size();
    ASSERT_TRUE(fake.release("/start"));
    run(std::move(connecting));
    run(std::move(interrupting));

    // Nothing that changes the tunnel was sent while the start was unanswered.
    const QStringList paths = fake.requestPaths();
    for (qsizetype i = paths.indexOf("/start") + 1; i < requestsAtRelease; ++i) {
      EXPECT_NE(paths[i], "/stop");
      EXPECT_NE(paths[i], "/start");
    }
    EXPECT_EQ(fake.requestCount("/start"), c.starts);
    if (c.stopFollowsTheStart) {
      EXPECT_GT(paths.lastIndexOf("/stop"), paths.lastIndexOf("/start"));
      EXPECT_EQ(fake.status(), "disconnected");
    } else {
      EXPECT_EQ(fake.requestCount("/stop"), 0);
    }
    // The attempt that was overtaken said and sent nothing more.
    EXPECT_EQ(appLogCount("VPN connection initiated, waiting for handshake..."), c.starts - 1);
    EXPECT_FALSE(appLogged("Connection failed: "));
    EXPECT_EQ(connection().state(), c.state);
  }
}

// A log fetched before the connect request but answered after newer fetches is an older,
// shorter log: read as a service restart it would make the old handshake count.
TEST_F(HomeConnectionRaces, AnOlderLogAnsweredLateIsDropped) {
  fake.appendLogLine("level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");  // untimed, old
  storeConfig();
  start();
  fake.holdNext("/logs");
  QCoro::Task<void> lateFetch = connection().getLogs();
  ASSERT_TRUE(waitUntil([this] { return fake.heldCount("/logs") == 1; }));
  fake.appendLogLine(nowLine("level=info msg=\"Tunnel process started\""));
  fake.appendLogLine(nowLine("level=info msg=\"Listening\""));
  run(connection().getLogs());
  run(connection().connectVpn());
  serviceLog(nowLine(kError));
  ASSERT_EQ(connection().state(), HomeConnection::State::Error);

  int resets = 0;
  QObject::connect(logs().serviceLog(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  ASSERT_TRUE(fake.release("/logs"));
  run(std::move(lateFetch));
  run(connection().getLogs());
  EXPECT_EQ(connection().state(), HomeConnection::State::Error);
  EXPECT_EQ(logs().serviceLines().size(), 4);
  EXPECT_EQ(resets, 0);  // the log on screen never went back
}

TEST_F(HomeConnectionRaces, AStatusReadSentBeforeTheRequestIsDropped) {
  storeConfig();
  onStartLog(kHandshake);
  start();
  fake.holdNext("/status");
  QCoro::Task<void> lateRead = connection().pollStatus();  // the service says "disconnected"
  ASSERT_TRUE(waitUntil([this] { return fake.heldCount("/status") == 1; }));
  run(connection().connectVpn());
  ASSERT_EQ(connection().state(), HomeConnection::State::Connected);

  ASSERT_TRUE(fake.release("/status"));
  run(std::move(lateRead));
  EXPECT_EQ(connection().state(), HomeConnection::State::Connected);
}

TEST_F(HomeConnectionRaces, AutoConnectChangesApplyInTheOrderAsked) {
  start();
  fake.holdNext("/config");
  QCoro::Task<void> switchOn = homeSettings().toggleAutoConnect(true);
  ASSERT_TRUE(waitUntil([this] { return fake.heldCount("/config") == 1; }));
  QCoro::Task<void> switchOff = homeSettings().toggleAutoConnect(false);
  ASSERT_TRUE(fake.release("/config"));
  run(std::move(switchOn));
  run(std::move(switchOff));
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_FALSE(homeSettings().autoConnect());
  EXPECT_EQ(settings.store.readBool(settings_keys::kAutoConnectIntent), false);
  EXPECT_FALSE(homeSettings().isAutoConnectBusy());
}

TEST_F(HomeConnectionRaces, SwitchingAutoConnectBackOnYieldsToTheUsersOwnChange) {
  storeConfig();
  fake.setAutoConnect(true);
  start();
  run(connection().disconnectVpn());
  ASSERT_FALSE(fake.autoConnect());
  run(homeSettings().toggleAutoConnect(false));  // the user wants it off for good
  spinFor(timings.autoConnectReenableDelay * 2);
  EXPECT_FALSE(fake.autoConnect());
  EXPECT_FALSE(appLogged("Auto-connect re-enabled"));
}

// A failed start ends "Error" whatever the order in which the status report, a log fetch and
// the start's reply come, and a handshake logged long before the attempt never counts.
TEST_F(HomeConnectionRaces, AFailedConnectEndsInErrorInEveryOrder) {
  enum Event { statusReport, logFetch, startReply };
  const std::vector<std::vector<Event>> orders = {
      {statusReport, logFetch, startReply}, {statusReport, startReply, logFetch}, {logFetch, statusReport, startReply},
      {logFetch, startReply, statusReport}, {startReply, statusReport, logFetch}, {startReply, logFetch, statusReport},
  };
  storeConfig();
  onStartLog(kError);
  for (const std::vector<Event>& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    page.reset();
    service.reset();
    fake.setStatus("disconnected");
    fake.clearLog();
    fake.appendLogLine(kOldHandshake);
    start();
    QCoro::Task<void> connecting = connectWithStartHeld();
    for (Event event : order) {
      switch (event) {
        case statusReport: run(connection().pollStatus()); break;  // the service says "connected"
        case logFetch: run(connection().getLogs()); break;
        case startReply:
          ASSERT_TRUE(fake.release("/start"));
          run(std::move(connecting));
          break;
      }
    }
    run(connection().getLogs());
    EXPECT_EQ(connection().state(), HomeConnection::State::Error);
    EXPECT_FALSE(connection().isConnected());
    EXPECT_FALSE(connection().isConnecting());
  }
}

// The one rule for "Connected", in every order of status report, log and stop: a handshake
// counts only for the connect attempt of this run, from its mark on and while no stop was asked
// for since; before any attempt the service's status report decides, never its log. Every
// handshake line here is stamped at the moment it is logged, so only the rule keeps it out.
TEST_F(HomeConnectionRaces, ConnectedOnlyByTheRulesOwnOrderOfEvents) {
  enum Step {
    connect,          // a connect, its start answered
    connectHeld,      // a connect whose start the service answers only on releaseStart
    releaseStart,     // the held start is answered; the requests waiting behind it complete
    stop,             // a stop, run to its end
    stopWhileHeld,    // a stop asked for while the start is on its way
    reportConnected,  // the service's status stream says "connected"
    reportDisconnected,
    handshake,        // the service logs a handshake and the app fetches its log
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool connectedEver;  // "Connected" may show at some point (never after a stop was asked)
    HomeConnection::State final;
  };
  using S = HomeConnection::State;
  const std::vector<Case> cases = {
      // At start-up: a handshake of the previous run of the app is in the log.
      {"start-up", {}, false, S::Disconnected},
      {"start-up, report disconnected", {reportDisconnected}, false, S::Disconnected},
      {"start-up, log", {handshake}, false, S::Disconnected},
      {"start-up, log, report disconnected, log", {handshake, reportDisconnected, handshake}, false, S::Disconnected},
      {"start-up, report connected: the service's word", {reportConnected}, true, S::Connected},
      // An attempt of this run.
      {"connect, log", {connect, handshake}, true, S::Connected},
      {"connect, report, log", {connect, reportConnected, handshake}, true, S::Connected},
      {"connect, log, report", {connect, handshake, reportConnected}, true, S::Connected},
      {"connect, report (no handshake yet)", {connect, reportConnected}, false, S::Connecting},
      // Every order of report, log and stop after a connect.
      {"report, log, stop", {connect, reportConnected, handshake, stop, reportDisconnected}, true, S::Disconnected},
      {"report, stop, log", {connect, reportConnected, stop, handshake, reportDisconnected}, false, S::Disconnected},
      {"log, report, stop", {connect, handshake, reportConnected, stop, reportDisconnected}, true, S::Disconnected},
      {"log, stop, report", {connect, handshake, stop, reportConnected, reportDisconnected}, true, S::Disconnected},
      {"stop, report, log", {connect, stop, reportConnected, handshake, reportDisconnected}, false, S::Disconnected},
      {"stop, log, report", {connect, stop, handshake, reportConnected, reportDisconnected}, false, S::Disconnected},
      {"stop, confirmed, then log", {connect, stop, reportDisconnected, handshake}, false, S::Disconnected},
      // A connect cancelled while its start is on its way, the tunnel's handshake logged after.
      {"cancelled: log before the start's reply",
       {connectHeld, stopWhileHeld, handshake, releaseStart, reportConnected, reportDisconnected, handshake},
       false, S::Disconnected},
      {"cancelled: log after the start's reply",
       {connectHeld, stopWhileHeld, releaseStart, handshake, reportDisconnected, handshake}, false, S::Disconnected},
      {"cancelled: log after the stop is confirmed",
       {connectHeld, stopWhileHeld, releaseStart, reportDisconnected, handshake}, false, S::Disconnected},
  };
  storeConfig();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.reset();
    service.reset();
    fake.clearLog();
    fake.appendLogLine(nowLine(kHandshake));  // the previous run's tunnel
    start();
    const std::size_t notificationsBefore = notifier.shown.size();
    bool stopAsked = false;
    bool connectedSeen = false;
    bool connectedAfterStop = false;
    QObject::connect(&connection(), &HomeConnection::stateChanged, [&] {
      connectedSeen = connectedSeen || connection().isConnected();
      connectedAfterStop = connectedAfterStop || (stopAsked && connection().isConnected());
    });
    std::optional<QCoro::Task<void>> connecting;
    std::optional<QCoro::Task<void>> stopping;
    for (Step step : c.steps) {
      switch (step) {
        case connect: run(connection().connectVpn()); break;
        case connectHeld: connecting.emplace(connectWithStartHeld()); break;
        case releaseStart:
          ASSERT_TRUE(fake.release("/start"));
          run(std::move(*connecting));
          if (stopping) run(std::move(*stopping));
          break;
        case stop:
          stopAsked = true;
          run(connection().disconnectVpn());
          break;
        case stopWhileHeld:
          stopAsked = true;
          stopping.emplace(connection().disconnectVpn());
          break;
        case reportConnected: connection().applyStatus("connected"); break;
        case reportDisconnected: connection().applyStatus("disconnected"); break;
        case handshake: serviceLog(nowLine(kHandshake)); break;
      }
    }
    EXPECT_EQ(connectedSeen, c.connectedEver);
    EXPECT_FALSE(connectedAfterStop);
    EXPECT_EQ(connection().state(), c.final);
    if (!c.connectedEver) {
      spinFor(50ms);  // notifications are shown in a later turn
      for (std::size_t i = notificationsBefore; i < notifier.shown.size(); ++i) {
        EXPECT_NE(notifier.shown[i].title, "VPN Connected");
      }
    }
  }
}

TEST_F(HomeConnectionRaces, AStatusReportOtherThanConnectedClearsConnected) {
  storeConfig();
  start();
  run(connection().connectVpn());
  serviceLog(nowLine(kHandshake));
  ASSERT_TRUE(connection().isConnected());
  // A new attempt while the tunnel is up: the service's lagging "disconnected" keeps the attempt
  // going, but nothing of the old tunnel stays "connected".
  run(connection().connectVpn());
  connection().applyStatus("disconnected");
  EXPECT_FALSE(connection().isConnected());
  EXPECT_TRUE(connection().isConnecting());
  connection().applyStatus("connected");  // no handshake since the request
  EXPECT_EQ(connection().statusText(), "Connecting");
  serviceLog(nowLine(kError));
  EXPECT_EQ(connection().statusText(), "Error");
}
