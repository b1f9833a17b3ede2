// The home controller's requests and late replies in every order that matters, driven against
// the fake background service by holding a reply and releasing it after the next action.
#include <gtest/gtest.h>

#include <functional>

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
