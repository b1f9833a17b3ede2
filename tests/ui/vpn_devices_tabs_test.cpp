// The VPN and Devices tabs on screen, with their live parts: the server check through the
// stand-in ping program, the device list from a real nats-server playing the lighthouse, the
// tunnel table of the fake background service. Screenshots land in <build>/screenshots.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "services/config_service.h"
#include "support/device_list_peers.h"
#include "support/event_wait.h"
#include "support/fake_home_controller.h"
#include "support/gui_test_main.h"
#include "support/qml_screen.h"
#include "widgets/tab_states.h"

using namespace std::chrono_literals;

namespace {

QString configJson() {
  const Document doc = {{"lighthouse", {{"hosts", Document::array({"127.0.0.1"})}}},
                        {"static_host_map", {{"127.0.0.1", Document::array({"lh.example.net:4242"})}}},
                        {"tsrn_api_key", NatsServer::kDevicePassword.toStdString()},
                        {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
  return QString::fromStdString(doc.dump());
}

// The device list the NATS responder replies with: five fixed entries, then `count` generated
// ones. The fifth fixed entry has only an ip, which the Devices tab shows as "Unknown Device".
QByteArray devices(int count = 0) {
  Document list = Document::array({
      {{"ip", "10.42.0.1"}, {"name", "lighthouse"}, {"user", "admin"}, {"isLighthouse", true}, {"isRelay", true},
       {"publicHostname", "lh.example.net"}, {"port", 4242}},
      {{"ip", "10.42.0.5"}, {"name", "laptop"}, {"user", "ann"}, {"port", 4242}, {"isExitNode", true}},
      {{"ip", "10.42.0.6"}, {"name", "phone"}, {"user", "ann"}},
      {{"ip", "10.42.0.8"}, {"name", "orlimo"}, {"user", "admin"}},
      {{"ip", "10.42.0.9"}},
  });
  for (int i = 0; i < count; ++i) list.push_back({{"ip", "10.44." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)},
                                                  {"name", "node-" + std::to_string(i)}});
  return QByteArray::fromStdString(list.dump());
}

}  // namespace

// Runs the real tab states against the peers DeviceListPeers starts (NATS server, responder, fake
// service, recorded pings) and a fake home controller that stands in for the QML's view of the
// VPN.
class Tabs : public DeviceListPeers {
 protected:
  // The peers start first because the port of the NATS server they bring up goes into the
  // device-list timings below.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startPeers());
    // Each test starts with the five-device reply; the thousand-device test replaces it before any
    // screen is built.
    responder.setReply(devices());
    fake.setTunnels(Document::parse(R"({"tunnels":[
        {"vpnIp":"10.42.0.1","direct":true,"currentRemote":"203.0.113.7:4242","staticHostname":"lh.example.net","resolvedAddress":"203.0.113.7"},
        {"vpnIp":"10.42.0.5","direct":false,"relays":["10.42.0.1"]},
        {"vpnIp":"10.42.0.6","direct":false}]})"));
    // The Orlimo Server (lowest lighthouse) answers in 20, 30 and 41 ms; devices as recorded.
    pings.record("127.0.0.1", "replies-20-30-41");
    pings.record("10.42.0.1", "replies-12-15-20");
    pings.record("10.42.0.5", "replies-10-11-one-lost");
    pings.record("10.42.0.6", "single-reply");
    pings.recordDefault("replies-after-20ms");
    TabTimings timings;
    // Points the device-list fetch at the NATS server the peers started, so the list comes from
    // the responder's reply.
    timings.deviceList.fetch.port = nats.port();
    // A 200 ms tunnel poll lets the waits on hasTunnel end well inside their 30 s limit.
    timings.deviceList.tunnelPollPeriod = 200ms;
    // The last facility counts reconnect prompts. The allow-switch test expects exactly one after
    // a single toggle.
    states = std::make_unique<TabStates>(
        TabFacilities{*vpn, settings.store, [] { return std::make_unique<QtNatsClient>(); }, pingFactory, clipboard,
                      [this] { ++reconnectPrompts; }},
        timings);
    // Installed in SetUp, before any test builds a QmlScreen. The fixture owns the states and
    // outlives every screen made in a test body.
    TabStates::install(states.get());
    // Stored as is, without the defaults saveConfig would add, so the tabs read the same JSON the
    // controller reports.
    ConfigService::updateConfigDirectly(settings.store, configJson());

    // Baseline is an initialized controller that already has a configuration; tests that need no
    // configuration clear these fields before calling connect.
    controller.startup.isInitialized = true;
    controller.configuration.hasConfig = true;
    controller.configuration.configJson = configJson();
    controller.configuration.siteName = "127.0.0.1";
  }

  // Both flags and the status text change together, then update() pushes them to the screen. With
  // connected false and connecting true, the text is "Connecting".
  void connect(bool connected, bool connecting = false) {
    controller.connection.isConnected = connected;
    controller.connection.isConnecting = connecting;
    controller.connection.statusText = connected ? "Connected" : connecting ? "Connecting" : "Disconnected";
    controller.update();
  }
  // Returns "(missing)" when no item has the name, so a lookup that fails shows up as an unequal
  // text rather than a null dereference.
  static QString textOf(QmlScreen& screen, const char* name) {
    QQuickItem* item = screen.find(name);
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
  }

  std::unique_ptr<TabStates> states;
  int reconnectPrompts = 0;
  FakeHomeController controller;
};

// With hasConfig false and the config text and site name cleared, the VPN tab must show only the
// import path.
TEST_F(Tabs, WithoutADocumentTheVpnTabOffersTheImport) {
  controller.configuration.hasConfig = false;
  controller.configuration.configJson.clear();
  controller.configuration.siteName.clear();
  // connect() also calls update(), which publishes the cleared configuration fields set above.
  connect(false);
  QmlScreen screen(&controller);
  EXPECT_TRUE(screen.shows("uploadConfigButton"));
  EXPECT_TRUE(screen.shows("gettingStartedCard"));
  EXPECT_FALSE(screen.shows("connectButton"));
  EXPECT_FALSE(screen.shows("resyncQrTile"));
  EXPECT_FALSE(screen.shows("serverStatusRow"));
  EXPECT_EQ(textOf(screen, "statusHeadline"), "Disconnected");
  screen.screenshot("vpn-tab-no-config");
  screen.click(screen.find("uploadConfigButton"));
  // The click is recorded by the fake controller as a named action rather than opening a file
  // dialog.
  EXPECT_EQ(controller.actions, QStringList{"uploadConfigFile"});
}

TEST_F(Tabs, ConnectedTheVpnTabShowsTheServersLatency) {
  connect(true);
  QmlScreen screen(&controller);
  EXPECT_TRUE(screen.shows("siteName"));
  EXPECT_TRUE(screen.shows("serverStatusRow"));
  // The expected "30ms" is the middle of the 20, 30 and 41 ms replies recorded for the site host
  // 127.0.0.1.
  ASSERT_TRUE(waitUntil([&] { return textOf(screen, "serverStatusText") == "30ms"; }, 30s));
  EXPECT_EQ(textOf(screen, "connectButton"), "Disconnect");
  screen.settle();
  screen.screenshot("vpn-tab-connected");
  screen.click(screen.find("connectButton"));
  screen.click(screen.find("resyncQrTile"));
  screen.click(screen.find("resyncFileTile"));
  // Actions are recorded in click order, so this also checks that each tile sends its own action.
  EXPECT_EQ(controller.actions, QStringList({"disconnect", "resyncQR", "resyncFile"}));

  // The connection drops: the row goes, and the button connects.
  connect(false);
  // settle lets the screen react to the update before the row and button are checked.
  screen.settle();
  EXPECT_FALSE(screen.shows("serverStatusRow"));
  EXPECT_EQ(textOf(screen, "connectButton"), "Connect");
  screen.click(screen.find("connectButton"));
  EXPECT_EQ(controller.actions.last(), "connect");
}

TEST_F(Tabs, WhileConnectingTheButtonCancels) {
  // Connecting but not connected: the button already reads "Disconnect", and clicking it cancels
  // through the same disconnect action.
  connect(false, true);
  QmlScreen screen(&controller);
  EXPECT_EQ(textOf(screen, "connectButton"), "Disconnect");
  EXPECT_FALSE(screen.shows("serverStatusRow"));
  screen.screenshot("vpn-tab-connecting");
  screen.click(screen.find("connectButton"));
  EXPECT_EQ(controller.actions, QStringList{"disconnect"});
}

TEST_F(Tabs, DisconnectedTheDevicesTabAsksToConnect) {
  connect(false);
  // Tab index 1 opens the Devices tab.
  controller.tabIndexValue = 1;
  QmlScreen screen(&controller);
  EXPECT_TRUE(screen.shows("connectFirstCard"));
  // While disconnected, the loader stays inactive, so no device list is built and nothing is
  // fetched.
  EXPECT_EQ(screen.find("deviceListLoader")->property("active").toBool(), false);
  screen.screenshot("devices-tab-disconnected");
}

TEST_F(Tabs, ConnectedTheDevicesTabListsTheMeshWithChipsDotsAndSwitches) {
  connect(true);
  controller.tabIndexValue = 1;
  QmlScreen screen(&controller);
  ASSERT_TRUE(waitUntil([&] { return screen.shows("deviceListView"); }, 30s));
  // Every dot has its outcome and the table has been polled.
  ASSERT_TRUE(waitUntil([&] { return pings.startedHosts().size() == 5; }, 30s));
  ASSERT_TRUE(waitUntil(
      [&] {
        QQuickItem* card = screen.find("deviceCard2");
        return card && card->property("pingStatus") == "failed" && card->property("hasTunnel").toBool();
      },
      30s));
  // Card 1 is the laptop, whose recording has one lost reply out of three and must still count as
  // a success.
  ASSERT_TRUE(waitUntil([&] { return screen.find("deviceCard1")->property("pingStatus") == "success"; }, 30s));
  screen.settle();
  screen.screenshot("devices-tab-connected");

  QQuickItem* laptop = screen.find("deviceCard1");
  EXPECT_EQ(laptop->property("tunnelChipText"), "Relayed via lighthouse");
  // Joins the tunnel's staticHostname and resolvedAddress with an arrow.
  EXPECT_EQ(screen.find("deviceCard0")->property("resolvedAddress"), "lh.example.net → 203.0.113.7");
  EXPECT_EQ(screen.find("deviceCard3")->property("switchShown"), false);  // the server
  // The fifth device, which has only an ip, gets the fallback name.
  EXPECT_EQ(screen.find("deviceCard4")->property("name"), "Unknown Device");

  // A tap copies the ip and says so.
  screen.click(laptop);
  // The fake clipboard holds what the tap copied.
  EXPECT_EQ(clipboard.text, "10.42.0.5");
  ASSERT_TRUE(waitUntil([&] { return textOf(screen, "snackBarText") == "IP copied: 10.42.0.5"; }));
  screen.screenshot("devices-tab-ip-copied");

  // The switch allows the device, stores the choice and asks for a reconnect.
  QQuickItem* toggle = nullptr;
  // The switch sits inside the card's delegate, so it is found among the card's descendants by
  // object name.
  for (QQuickItem* child : laptop->findChildren<QQuickItem*>()) {
    if (child->objectName() == "allowSwitch") toggle = child;
  }
  ASSERT_NE(toggle, nullptr);
  screen.click(toggle);
  // The label change shows that the click went through the tab states.
  ASSERT_TRUE(waitUntil([&] { return laptop->property("switchLabel") == "Allow"; }));
  screen.settle();
  screen.screenshot("devices-tab-allowed");
  EXPECT_EQ(reconnectPrompts, 1);
  // The choice is stored under the device's name, not its ip.
  EXPECT_EQ(ConfigService::loadAllowedDevices(settings.store).at("laptop"), true);
}

TEST_F(Tabs, AFailedFetchShowsTheErrorWithRetry) {
  // No lighthouse and no static host map, so the fetch fails before it reaches NATS and shows its
  // error with a retry.
  const QString noLighthouse = QStringLiteral(R"({"tsrn_api_key":"k","tsrn_device_name":"d"})");
  controller.configuration.configJson = noLighthouse;
  connect(true);
  controller.tabIndexValue = 1;
  QmlScreen screen(&controller);
  ASSERT_TRUE(waitUntil([&] { return screen.shows("deviceListError"); }, 30s));
  EXPECT_EQ(textOf(screen, "deviceListErrorText"), "No lighthouse configured yet. Connect to the VPN first, then retry.");
  screen.screenshot("devices-tab-error");
}

TEST_F(Tabs, AThousandDevicesMakeOnlyTheRowsInView) {
  // 995 generated plus the 5 fixed entries make the 1000 rows checked below.
  responder.setReply(devices(995));
  connect(true);
  controller.tabIndexValue = 1;
  QmlScreen screen(&controller);
  ASSERT_TRUE(waitUntil([&] { return screen.shows("deviceListView"); }, 30s));
  QQuickItem* view = screen.find("deviceListView");
  EXPECT_EQ(view->property("count").toInt(), 1000);
  // Under 30 delegates for 1000 rows shows the view builds only the rows in sight.
  EXPECT_LT(delegatesMade(view, "deviceCard"), 30);
  // Called by name through the meta-object, so the scroll goes through the view's own positioning.
  QMetaObject::invokeMethod(view, "positionViewAtEnd");
  screen.settle();
  EXPECT_LT(delegatesMade(view, "deviceCard"), 30);
  // After scrolling, the last index (999) has a delegate while the total made stays under 30.
  EXPECT_TRUE(screen.find("deviceCard999") != nullptr);
  screen.screenshot("devices-tab-end-of-1000");
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
