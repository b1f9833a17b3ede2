// Names and messages from hostile peers on the VPN and Devices tabs of the app as the program runs
// it: markup, an image and a link show as written and load nothing (a loopback HTTP listener
// stands where the image points), and bidirectional and other control characters show as
// "\uXXXX" instead of being obeyed. Screenshots land in <build>/screenshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <vector>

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
#include "support/test_paths.h"
#include "support/tiny_http_server.h"

using namespace std::chrono_literals;

namespace {

// Text.PlainText of Qt Quick's Text.textFormat.
constexpr int kPlainText = 0;

struct Hostile {
  const char* what;
  QString text;   // as the peer sends it
  QString shown;  // as the screen must show it
};

// `origin` is where an image or link in the text points: the test's listener.
std::vector<Hostile> hostileTexts(const QString& origin) {
  const QString markup = QStringLiteral("<font color=red size=7>EVIL</font><img src=\"%1/x.png\">").arg(origin);
  const QString link = QStringLiteral("<a href=\"%1/link\">Open me</a>").arg(origin);
  return {
      {"markup with an image", markup, markup},
      {"a link", link, link},
      {"a right-to-left override", QStringLiteral("invoice\u202Etxt.exe"), QStringLiteral("invoice\\u202Etxt.exe")},
      {"isolates and a mark", QStringLiteral("a\u2067b\u2069c\u200F"), QStringLiteral("a\\u2067b\\u2069c\\u200F")},
      {"C0 and C1 controls", QStringLiteral("Up\a\t\n\u001B[2J\u0085\u009Bend"),
       QStringLiteral("Up\\u0007\\u0009\\u000A\\u001B[2J\\u0085\\u009Bend")},
  };
}

}  // namespace

class HostileText : public AppInWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nats.isRunning()) << nats.error().toStdString();
    async::waitFor(responder.start(nats.url()));
    pings.recordDefault("replies-12-15-20");
    // The status is read every 100 ms while the VPN tab is on screen.
    timings.logRefreshElsewhere = 100ms;
    hostile = hostileTexts(canary.baseUrl());
  }

  void storeConfig(const std::string& siteName) {
    Document config = {{"lighthouse", {{"hosts", Document::array({"127.0.0.1"})}}},
                       {"tsrn_api_key", NatsServer::kDevicePassword.toStdString()},
                       {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
    if (!siteName.empty()) config["static_host_map"] = {{siteName, Document::array({"127.0.0.1:4242"})}};
    ConfigService::saveConfig(settings.store, QString::fromStdString(config.dump()));
  }
  QQuickWindow* startApp() {
    window = AppInWindowFixture::startApp();
    return window;
  }
  bool connectTunnel() {
    if (!waitUntil([&] { return find("connectButton") != nullptr; }, 30s)) return false;
    session->controller().connection()->requestConnect();
    if (!waitUntil([&] { return fake.requestCount(QStringLiteral("/start")) > 0; }, 30s)) return false;
    return tunnelComesUp();
  }
  // ListView.PositionMode
  static constexpr int kBeginning = 0;
  static constexpr int kContain = 4;
  void showCard(int row, int mode) {
    QMetaObject::invokeMethod(find("deviceListView"), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, mode));
    spinFor(100ms);
  }
  QQuickItem* find(const QString& name) const { return findVisibleItem(window->contentItem(), name); }
  // The Text item named `name` under `parent`.
  static QQuickItem* textUnder(QQuickItem* parent, const QString& name) {
    for (QQuickItem* child : parent->findChildren<QQuickItem*>()) {
      if (child->objectName() == name) return child;
    }
    return nullptr;
  }
  // The text an item shows and how it reads it, or why it cannot be checked.
  static testing::AssertionResult showsLiterally(QQuickItem* item, const QString& expected) {
    if (!item) return testing::AssertionFailure() << "no such item";
    const QString text = item->property("text").toString();
    if (text != expected) return testing::AssertionFailure() << "shows \"" << text.toStdString() << "\"";
    const int format = item->property("textFormat").toInt();
    if (format != kPlainText) return testing::AssertionFailure() << "text format " << format << ", not plain text";
    return testing::AssertionSuccess();
  }
  void screenshot(const QString& name) {
    spinFor(300ms);
    const QString dir = QDir(testBinDir()).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
  }
  // Nothing asked the listener for the image or the link.
  void expectNoFetch() {
    spinFor(500ms);
    EXPECT_TRUE(canary.requestedPaths().isEmpty()) << canary.requestedPaths().join(", ").toStdString();
  }

  TinyHttpServer canary;
  std::vector<Hostile> hostile;
  QQuickWindow* window = nullptr;
};

TEST_F(HostileText, TheVpnTabShowsAStatusAndASiteNameAsWritten) {
  const Hostile& siteCase = hostile[2];
  storeConfig(siteCase.text.toStdString());
  fake.setStatus(hostile[0].text);
  ASSERT_NE(startApp(), nullptr);
  EXPECT_EQ(find("siteName")->property("text").toString(), siteCase.shown);
  for (const Hostile& status : hostile) {
    SCOPED_TRACE(status.what);
    fake.setStatus(status.text);
    // A status word shows with its first letter in upper case.
    const QString shown = status.shown.left(1).toUpper() + status.shown.mid(1);
    ASSERT_TRUE(waitUntil([&] { return find("statusHeadline")->property("text") == shown; }, 30s))
        << find("statusHeadline")->property("text").toString().toStdString();
    EXPECT_TRUE(showsLiterally(find("statusHeadline"), shown));
    if (&status == &hostile[0]) screenshot(QStringLiteral("hostile-vpn-tab-markup"));
    if (&status == &hostile[4]) screenshot(QStringLiteral("hostile-vpn-tab-controls"));
  }
  expectNoFetch();
}

TEST_F(HostileText, TheDevicesTabShowsNamesUsersHostsAndTunnelsAsWritten) {
  storeConfig({});
  Document devices = Document::array();
  Document tunnels = Document::array();
  for (size_t i = 0; i < hostile.size(); ++i) {
    const std::string text = hostile[i].text.toStdString();
    const std::string ip = "10.42.0." + std::to_string(i + 2);
    devices.push_back({{"ip", ip}, {"name", text}, {"user", text}, {"publicHostname", text}, {"port", 4242}});
    tunnels.push_back({{"vpnIp", ip}, {"direct", true}, {"currentRemote", text}, {"staticHostname", text},
                       {"resolvedAddress", "192.0.2.7"}});
  }
  responder.setReply(QByteArray::fromStdString(devices.dump()));
  fake.setTunnels(Document{{"tunnels", tunnels}});
  ASSERT_NE(startApp(), nullptr);
  ASSERT_TRUE(connectTunnel());
  session->controller().setTabIndex(1);

  for (size_t i = 0; i < hostile.size(); ++i) {
    const Hostile& entry = hostile[i];
    SCOPED_TRACE(entry.what);
    const QString cardName = QStringLiteral("deviceCard%1").arg(i);
    ASSERT_TRUE(waitUntil([&] { return find("deviceListView") != nullptr; }, 30s));
    showCard(static_cast<int>(i), kContain);
    ASSERT_TRUE(waitUntil([&] { return find(cardName) && find(cardName)->property("hasTunnel").toBool(); }, 30s));
    QQuickItem* card = find(cardName);
    EXPECT_TRUE(showsLiterally(textUnder(card, "deviceName"), entry.shown));
    EXPECT_TRUE(showsLiterally(textUnder(card, "deviceUser"), entry.shown));
    EXPECT_TRUE(showsLiterally(textUnder(card, "devicePublicHostname"), entry.shown));
    EXPECT_TRUE(showsLiterally(textUnder(card, "resolvedAddress"), entry.shown + QStringLiteral(" → 192.0.2.7")));
    QQuickItem* chip = textUnder(card, "tunnelChip");
    ASSERT_NE(chip, nullptr);
    QQuickItem* chipText = chip->childItems().isEmpty() ? nullptr : chip->childItems().constFirst();
    EXPECT_TRUE(showsLiterally(chipText, QStringLiteral("Direct · ") + entry.shown));
  }
  screenshot(QStringLiteral("hostile-devices-tab-end"));
  showCard(0, kBeginning);
  screenshot(QStringLiteral("hostile-devices-tab"));
  expectNoFetch();
}

// Whatever a screen were to read as markup, the engine fetches nothing from the network and reads
// no file outside the app's folder; the app's own resources and files load.
TEST_F(HostileText, TheEngineLoadsOnlyTheAppsOwnFiles) {
  storeConfig({});
  ASSERT_NE(startApp(), nullptr);
  QNetworkAccessManager* network = engine->networkAccessManager();
  ASSERT_NE(network, nullptr);
  const auto fetch = [&](const QUrl& url) {
    std::unique_ptr<QNetworkReply> reply(network->get(QNetworkRequest(url)));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10s)) << url.toString().toStdString();
    return std::pair{reply->error(), reply->readAll()};
  };
  EXPECT_EQ(fetch(QUrl(canary.baseUrl() + QStringLiteral("/x.png"))).first, QNetworkReply::ContentAccessDenied);
  EXPECT_EQ(fetch(QUrl(QStringLiteral("https://127.0.0.1:1/x.png"))).first, QNetworkReply::ContentAccessDenied);
  EXPECT_EQ(fetch(QUrl(QStringLiteral("data:text/plain,hello"))).first, QNetworkReply::ContentAccessDenied);
  EXPECT_EQ(fetch(QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))).first, QNetworkReply::ContentAccessDenied);
  // A path that leaves the app's folder by "..".
  EXPECT_EQ(fetch(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../../etc/hostname"))).first,
            QNetworkReply::ContentAccessDenied);
  const auto own = fetch(QUrl::fromLocalFile(QCoreApplication::applicationFilePath()));
  EXPECT_EQ(own.first, QNetworkReply::NoError);
  EXPECT_FALSE(own.second.isEmpty());
  const auto resource = fetch(QUrl(QStringLiteral("qrc:/Orlimo/MyApp.qml")));
  EXPECT_EQ(resource.first, QNetworkReply::NoError);
  EXPECT_TRUE(resource.second.contains("ApplicationWindow"));
  EXPECT_TRUE(canary.requestedPaths().isEmpty()) << canary.requestedPaths().join(", ").toStdString();
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
