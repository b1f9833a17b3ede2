// The VPN tab's state: the button, and the check of the Orlimo Server (the lowest lighthouse)
// through the stand-in ping program and the system ping on loopback.
#include <gtest/gtest.h>

#include "document/document.h"
#include "platform/linux/iputils_ping.h"
#include "support/event_wait.h"
#include "support/ping_stand_in.h"
#include "support/qt_printing.h"
#include "widgets/vpn_tab_state.h"

namespace {

using namespace std::chrono_literals;
using Status = VpnTabState::ServerPingStatus;

// Builds the configuration text the tab reads: a lighthouse.hosts list and a device name, written
// out through Document. This lets each test choose exactly which lighthouse hosts appear.
QString configWithLighthouses(const std::vector<std::string>& hosts) {
  const Document doc = {{"lighthouse", {{"hosts", hosts}}}, {"tsrn_device_name", "laptop"}};
  return QString::fromStdString(doc.dump());
}

// Each test gets its own standIn, which answers each host with a recorded scenario and keeps a
// list of the hosts it was asked to ping. The factory runs standIn's command, so every tab made by
// makeTab pings through it.
class VpnTab : public testing::Test {
 protected:
  std::unique_ptr<VpnTabState> makeTab(bool connected, std::optional<QString> config = configWithLighthouses({"10.42.0.1"}),
                                       std::chrono::milliseconds period = 10s) {
    return std::make_unique<VpnTabState>(factory, VpnTabInputs{connected, false, std::move(config)}, VpnTabTimings{period});
  }
  // Waits until the running check, if any, has ended.
  static bool checkEnded(const VpnTabState& tab) {
    // The 30 s limit only guards slow machines. It returns false if a check is still running at
    // the deadline, which is why callers ASSERT on it.
    return waitUntil([&] { return !tab.isPingCycleRunning(); }, 30s);
  }
  // Counts every host standIn was asked to ping across all tabs made in the test, so tests that
  // loop over several tabs compare a running total.
  int checksMade() const { return static_cast<int>(standIn.startedHosts().size()); }

  // Must stay declared before factory, which is built from standIn.command(). Members are
  // initialised in declaration order, so swapping the two would read a standIn not yet
  // constructed.
  PingStandIn standIn;
  IputilsPingFactory factory{standIn.command()};
};

}  // namespace

// The constructor of a connected tab starts the check. Pinging and "Checking..." are therefore
// visible before the event loop has run at all.
TEST_F(VpnTab, ConnectedTabChecksTheServerAtOnceAndShowsTheAverageLatency) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("replies-20-30-41"));
  auto tab = makeTab(true);
  EXPECT_EQ(tab->serverPingStatus(), Status::Pinging);
  EXPECT_EQ(tab->serverStatusText(), QStringLiteral("Checking..."));
  EXPECT_TRUE(tab->isServerCheckScheduled());
  ASSERT_TRUE(checkEnded(*tab));
  EXPECT_EQ(tab->serverPingStatus(), Status::Success);
  EXPECT_EQ(tab->serverLatencyMs(), 30);
  EXPECT_EQ(tab->serverStatusText(), QStringLiteral("30ms"));
  // Only the configured lighthouse is pinged, and only once, because the 10 s period has not
  // passed when the first check ends.
  EXPECT_EQ(standIn.startedHosts(), QStringList{"10.42.0.1"});
}

// Each scenario gets a fresh tab. The second expectation ties the latency's presence to the text
// not being "Unreachable", so the text and the number cannot disagree. A run with one reply lost
// still yields a latency, but a single reply does not.
TEST_F(VpnTab, FewerThanTwoValidRepliesReadUnreachable) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"replies-10-11-one-lost", "10ms"}, {"replies-under-1ms", "1ms"},       {"single-reply", "Unreachable"},
      {"replies-without-time", "Unreachable"}, {"ttl-expired", "Unreachable"}, {"unreachable", "Unreachable"},
      {"unknown-host", "Unreachable"},     {"not-ping", "Unreachable"},
  };
  for (const auto& [scenario, expected] : cases) {
    standIn.record(QStringLiteral("10.42.0.1"), scenario);
    auto tab = makeTab(true);
    ASSERT_TRUE(checkEnded(*tab));
    EXPECT_EQ(tab->serverStatusText(), expected) << scenario.toStdString();
    EXPECT_EQ(tab->serverLatencyMs().has_value(), expected != QStringLiteral("Unreachable")) << scenario.toStdString();
  }
}

TEST_F(VpnTab, TheLowestLighthouseIsChecked) {
  standIn.recordDefault(QStringLiteral("replies-12-15-20"));
  auto tab = makeTab(true, configWithLighthouses({"10.42.0.9", "10.42.0.10", "10.42.0.2"}));
  ASSERT_TRUE(checkEnded(*tab));
  EXPECT_EQ(standIn.startedHosts(), QStringList{"10.42.0.2"});
}

// Four unusable inputs: no configuration, text that is not JSON, an empty hosts list, and a
// lighthouse given as a list instead of an object. The 20 ms period and 100 ms spin give several
// chances for a periodic check to start, and none may.
TEST_F(VpnTab, WithoutAUsableConfigurationNoCheckRunsAndTheRowShowsNoStatus) {
  standIn.recordDefault(QStringLiteral("replies-12-15-20"));
  for (const std::optional<QString>& config :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("{not json")),
        std::optional<QString>(configWithLighthouses({})), std::optional<QString>(QStringLiteral(R"({"lighthouse":[]})"))}) {
    auto tab = makeTab(true, config, 20ms);
    spinFor(100ms);
    EXPECT_EQ(tab->serverPingStatus(), Status::Idle);
    EXPECT_EQ(tab->serverStatusText(), QString());
  }
  EXPECT_EQ(checksMade(), 0);
}

// A ping program would read "--help" as an option. The tab reports it Unreachable without starting
// any process, so checksMade stays 0.
TEST_F(VpnTab, AHostileLighthouseValueIsUnreachableWithoutACommand) {
  standIn.recordDefault(QStringLiteral("replies-12-15-20"));
  auto tab = makeTab(true, configWithLighthouses({"--help"}));
  ASSERT_TRUE(checkEnded(*tab));
  EXPECT_EQ(tab->serverStatusText(), QStringLiteral("Unreachable"));
  EXPECT_EQ(checksMade(), 0);
}

// "slow-replies" keeps the check running, so setConnected(false) arrives mid-check. The row must
// turn Idle at once and stay Idle after the dropped check ends, so that check's late result is
// never applied. checksMade is 1 because the check did start.
TEST_F(VpnTab, DisconnectingResetsTheRowAtOnceAndDropsTheRunningCheck) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("slow-replies"));
  auto tab = makeTab(true);
  ASSERT_EQ(tab->serverPingStatus(), Status::Pinging);
  tab->setConnected(false);
  EXPECT_EQ(tab->serverPingStatus(), Status::Idle);
  EXPECT_FALSE(tab->isServerCheckScheduled());
  ASSERT_TRUE(checkEnded(*tab));
  EXPECT_EQ(tab->serverPingStatus(), Status::Idle);
  EXPECT_EQ(tab->serverLatencyMs(), std::nullopt);
  EXPECT_EQ(checksMade(), 1);
}

// While disconnected, nothing runs for 300 ms despite a 100 ms period. After connecting, the test
// waits for three checks to show that the periodic timer runs, not only the immediate check.
TEST_F(VpnTab, ConnectingLaterChecksAtOnceAndThenPeriodically) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("replies-12-15-20"));
  auto tab = makeTab(false, configWithLighthouses({"10.42.0.1"}), 100ms);
  spinFor(300ms);
  EXPECT_EQ(checksMade(), 0);
  EXPECT_FALSE(tab->isServerCheckScheduled());
  tab->setConnected(true);
  EXPECT_EQ(tab->serverPingStatus(), Status::Pinging);
  EXPECT_TRUE(waitUntil([&] { return checksMade() >= 3 && tab->serverPingStatus() == Status::Success; }, 30s));
  EXPECT_EQ(tab->serverStatusText(), QStringLiteral("15ms"));
}

// With a 20 ms period and slow replies, the period expires many times during one check. A peak of
// 1 shows that a new check waits for the running one to end.
TEST_F(VpnTab, ChecksNeverOverlap) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("slow-replies"));
  auto tab = makeTab(true, configWithLighthouses({"10.42.0.1"}), 20ms);
  ASSERT_TRUE(waitUntil([&] { return checksMade() >= 3; }, 30s));
  EXPECT_EQ(standIn.peakConcurrent(), 1);
}

// With a 50 ms period, a second check may already be under way when the app goes inactive. The
// second checkEnded waits it out before counting, and the 300 ms spin then spans six periods with
// no new check.
TEST_F(VpnTab, AnInactiveApplicationMakesNoFurtherChecksUntilResumed) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("replies-12-15-20"));
  auto tab = makeTab(true, configWithLighthouses({"10.42.0.1"}), 50ms);
  ASSERT_TRUE(checkEnded(*tab));
  tab->didChangeAppLifecycleState(Qt::ApplicationInactive);
  EXPECT_FALSE(tab->isServerCheckScheduled());
  ASSERT_TRUE(checkEnded(*tab));
  const int before = checksMade();
  spinFor(300ms);
  EXPECT_EQ(checksMade(), before);
  EXPECT_EQ(tab->serverStatusText(), QStringLiteral("15ms"));  // the last result stays shown

  // Becoming active starts a check at once rather than after one period, which is why Pinging
  // shows right away.
  tab->didChangeAppLifecycleState(Qt::ApplicationActive);
  EXPECT_EQ(tab->serverPingStatus(), Status::Pinging);
  EXPECT_TRUE(tab->isServerCheckScheduled());
  EXPECT_TRUE(waitUntil([&] { return checksMade() > before; }, 30s));
}

// Hidden, unlike disconnecting, does not drop the running check. Its result, "4ms" from the
// slow-replies scenario, is still applied and shown.
TEST_F(VpnTab, ACheckUnderWayWhenTheWindowGoesInactiveStillShowsItsResult) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("slow-replies"));
  auto tab = makeTab(true);
  tab->didChangeAppLifecycleState(Qt::ApplicationHidden);
  ASSERT_TRUE(checkEnded(*tab));
  EXPECT_EQ(tab->serverStatusText(), QStringLiteral("4ms"));
}

// "never-ends" keeps the ping process alive. Destroying the tab must kill it synchronously,
// because processAlive is checked right after reset with no turn of the event loop.
TEST_F(VpnTab, TheTabGoingEndsTheRunningCheck) {
  standIn.record(QStringLiteral("10.42.0.1"), QStringLiteral("never-ends"));
  auto tab = makeTab(true);
  ASSERT_TRUE(waitUntil([&] { return standIn.pidOf(QStringLiteral("10.42.0.1")).has_value(); }, 30s));
  const qint64 pid = *standIn.pidOf(QStringLiteral("10.42.0.1"));
  EXPECT_TRUE(processAlive(pid));
  tab.reset();
  EXPECT_FALSE(processAlive(pid));
  spinFor(50ms);  // the check's own end runs on the event loop
}

// While connecting, the button already reads Disconnect, and pressing it asks to disconnect. In
// each of the three states a press emits exactly one of the two signals. No configuration is
// given, so no check runs.
TEST_F(VpnTab, TheButtonFollowsTheConnectionAndIsAlwaysPressable) {
  struct Case {
    bool connected, connecting;
    QString label, icon;
    bool disconnects;
  };
  for (const Case& c : {Case{false, false, "Connect", "play_arrow", false}, Case{false, true, "Disconnect", "hourglass_empty", true},
                        Case{true, false, "Disconnect", "stop", true}}) {
    VpnTabState tab(factory, VpnTabInputs{c.connected, c.connecting, std::nullopt});
    int connects = 0;
    int disconnects = 0;
    QObject::connect(&tab, &VpnTabState::connectRequested, [&] { ++connects; });
    QObject::connect(&tab, &VpnTabState::disconnectRequested, [&] { ++disconnects; });
    EXPECT_EQ(tab.connectButtonLabel(), c.label);
    EXPECT_EQ(tab.connectButtonIcon(), c.icon);
    tab.pressConnectButton();
    EXPECT_EQ(disconnects, c.disconnects ? 1 : 0);
    EXPECT_EQ(connects, c.disconnects ? 0 : 1);
  }
}

// A default IputilsPingFactory runs the system's ping against loopback. value_or(0) makes a
// missing latency fail the >= 1 check. Under-millisecond replies show as at least 1 ms, as in the
// "replies-under-1ms" case, so loopback still passes.
TEST(VpnTabSystemPing, ALoopbackLighthouseAnswers) {
  IputilsPingFactory factory;
  VpnTabState tab(factory, VpnTabInputs{true, false, configWithLighthouses({"127.0.0.1"})});
  ASSERT_TRUE(waitUntil([&] { return !tab.isPingCycleRunning(); }, 30s));
  EXPECT_EQ(tab.serverPingStatus(), Status::Success);
  EXPECT_GE(tab.serverLatencyMs().value_or(0), 1);
}
