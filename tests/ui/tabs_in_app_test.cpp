// The VPN and Devices tabs in the app as the program runs it (the app entry, the home controller
// on the real service client against the fake background service), with a real nats-server as
// the lighthouse and the stand-in ping program: the server's latency, the device list, and an
// Allow/Block choice that survives a restart of the app.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "async/wait_for.h"
#include "desktop/main.h"
#include "platform/linux/iputils_ping.h"
#include "platform/qt_nats_client.h"
#include "services/config_service.h"
#include "support/event_wait.h"
#include "support/gui_test_main.h"
#include "support/app_in_window_fixture.h"
#include "support/quick_items.h"
#include "support/nats_fixture.h"
#include "support/ping_stand_in.h"

using namespace std::chrono_literals;

class TabsInApp : public AppInWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nats.isRunning()) << nats.error().toStdString();
    async::waitFor(responder.start(nats.url()));
    responder.setReply(QByteArray::fromStdString(Document::array({
        // The lighthouse's mesh address is where the next fetch goes: loopback here.
        {{"ip", "127.0.0.1"}, {"name", "lighthouse"}, {"isLighthouse", true}, {"publicHostname", "lh.example.net"}, {"port", 4242}},
        {{"ip", "10.42.0.5"}, {"name", "laptop"}, {"user", "ann"}},
        {{"ip", "10.42.0.7"}, {"name", NatsServer::kDeviceUser.toStdString()}},
    }).dump()));
    fake.setTunnels(Document::parse(R"({"tunnels":[{"vpnIp":"10.42.0.5","direct":true,"currentRemote":"192.0.2.5:4242"}]})"));
    pings.record("127.0.0.1", "replies-20-30-41");
    pings.recordDefault("replies-12-15-20");
    const Document config = {{"lighthouse", {{"hosts", Document::array({"127.0.0.1"})}}},
                             {"tsrn_api_key", NatsServer::kDevicePassword.toStdString()},
                             {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
    ConfigService::saveConfig(settings.store, QString::fromStdString(config.dump()));
  }
  // Presses Connect on the VPN tab; the service starts the tunnel and logs the handshake.
  bool connectFromVpnTab(QQuickWindow* window) {
    if (!waitUntil([&] { return find(window, "connectButton") != nullptr; }, 30s)) return false;
    const int starts = fake.requestCount(QStringLiteral("/start"));
    click(window, find(window, "connectButton"));
    if (!waitUntil([&] { return fake.requestCount(QStringLiteral("/start")) > starts; }, 30s)) {
      ADD_FAILURE() << "no start request; status " << session->controller().connection()->statusText().toStdString();
      return false;
    }
    return tunnelComesUp();
  }
  QQuickItem* find(QQuickWindow* window, const QString& name) { return findVisibleItem(window->contentItem(), name); }
  void click(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  QQuickItem* laptopCard(QQuickWindow* window) {
    QQuickItem* card = find(window, "deviceCard1");
    return card && card->property("name") == "laptop" ? card : nullptr;
  }

};

TEST_F(TabsInApp, TheServersLatencyTheDeviceListAndAChoiceThatSurvivesARestart) {
  QQuickWindow* window = startApp();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(connectFromVpnTab(window));
  ASSERT_TRUE(waitUntil([&] {
    QQuickItem* text = find(window, "serverStatusText");
    return text && text->property("text") == "30ms";
  }, 30s));

  session->controller().setTabIndex(1);
  ASSERT_TRUE(waitUntil([&] { return laptopCard(window) && laptopCard(window)->property("hasTunnel").toBool(); }, 30s));
  QQuickItem* laptop = laptopCard(window);
  EXPECT_EQ(laptop->property("tunnelChipText"), "Direct · 192.0.2.5:4242");
  EXPECT_EQ(laptop->property("switchLabel"), "Block");
  QQuickItem* toggle = nullptr;
  for (QQuickItem* child : laptop->findChildren<QQuickItem*>()) {
    if (child->objectName() == "allowSwitch") toggle = child;
  }
  ASSERT_NE(toggle, nullptr);
  // The tab has slid into place (its cards sit 16 pixels from the window's edge).
  ASSERT_TRUE(waitUntil([&] { return std::abs(laptop->mapToScene(QPointF(0, 0)).x() - 16) < 1; }));
  click(window, toggle);
  ASSERT_TRUE(waitUntil([&] { return laptop->property("switchLabel") == "Allow"; }));
  // The choice changes the firewall of the next connect: the reconnect banner is offered.
  EXPECT_TRUE(waitUntil([&] { return session->controller().showReconnectBanner(); }));
  // The device list went into the stored document.
  EXPECT_TRUE(ConfigService::loadSavedConfig(settings.store).value_or("").contains("lh.example.net:4242"));

  // The app quits (the tunnel with it) and starts again.
  stopApp();
  fake.setStatus(QStringLiteral("disconnected"));
  fake.clearLog();
  window = startApp();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(connectFromVpnTab(window));
  session->controller().setTabIndex(1);
  ASSERT_TRUE(waitUntil([&] { return laptopCard(window) != nullptr; }, 30s));
  EXPECT_EQ(laptopCard(window)->property("switchLabel"), "Allow");
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
