// A background service lost while the tabs show, against the fake service: the banner and
// "Error" instead of a silent "Disconnected", the banner's way back, and the status afterwards.
#include <gtest/gtest.h>

#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"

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
