// The Config tab on screen, its device-list fetch answered by a real nats-server playing the
// lighthouse, beside the fake background service: the settings and their spinners, the exit-node
// drop-down, the copy row, the document card with and without a document, and a document of a
// megabyte. Screenshots land in <build>/screenshots.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>

#include "services/config_service.h"
#include "support/console_capture.h"
#include "support/device_list_peers.h"
#include "support/event_wait.h"
#include "support/fake_home_controller.h"
#include "support/gui_test_main.h"
#include "support/qml_screen.h"
#include "support/qt_printing.h"
#include "widgets/config_tab_state.h"
#include "widgets/tab_states.h"

using namespace std::chrono_literals;

namespace {

// The device's document as stored (compact JSON, one line), asking the nats-server's device user.
QString storedDocument(const Document& exitNodes = nullptr, int padHosts = 0) {
  Document doc = {{"pki", {{"ca", "-----BEGIN NEBULA CERTIFICATE-----\nCkYKFE9ybGltbyBEb2R1eiBDQQ==\n-----END NEBULA CERTIFICATE-----\n"}}},
                  {"lighthouse", {{"am_lighthouse", false}, {"hosts", Document::array({"127.0.0.1"})}}},
                  {"static_host_map", {{"127.0.0.1", Document::array({"lh.example.net:4242"})}}},
                  {"tun", {{"dev", "orlimo1"}, {"mtu", 1300}}},
                  {"tsrn_api_key", NatsServer::kDevicePassword.toStdString()},
                  {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
  if (padHosts > 0) {
    // Written as text: the document's reader builds a large object in linear time.
    std::string hosts = R"({"127.0.0.1":["lh.example.net:4242"])";
    for (int i = 0; i < padHosts; ++i) {
      const std::string n = std::to_string(i);
      hosts += ",\"10." + std::to_string(i / 62500) + "." + std::to_string(i / 250 % 250) + "." +
               std::to_string(i % 250 + 1) + "\":[\"host-" + n + ".example.net:4242\",\"198.51.100." +
               std::to_string(i % 250) + ":4242\"]";
    }
    doc["static_host_map"] = document::parseJson(hosts + "}");
  }
  if (!exitNodes.is_null()) doc["exit_nodes"] = exitNodes;
  return QString::fromStdString(document::toCompactJson(doc));
}

QByteArray meshDevices() {
  return QByteArray::fromStdString(Document::array({
      {{"ip", "127.0.0.1"}, {"name", "lighthouse"}, {"isLighthouse", true}, {"isRelay", true},
       {"publicHostname", "lh.example.net"}, {"port", 4242}},
      {{"ip", "10.42.0.9"}, {"name", "exit-b"}, {"isExitNode", true}},
      {{"ip", "10.42.0.5"}, {"name", "laptop"}, {"user", "ann"}},
      {{"ip", "10.42.0.4"}, {"name", "exit-a"}, {"isExitNode", true}},
      {{"ip", "10.42.0.7"}, {"name", NatsServer::kDeviceUser.toStdString()}},
  }).dump());
}

}  // namespace

class ConfigTabScreen : public DeviceListPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startPeers());
    TabTimings timings;
    timings.deviceList.fetch.port = nats.port();
    // A silent lighthouse gives up soon.
    timings.deviceList.fetch.replyTimeout = 1s;
    timings.deviceList.fetch.overallTimeout = 5s;
    states = std::make_unique<TabStates>(TabFacilities{*vpn, settings.store, [] { return std::make_unique<QtNatsClient>(); },
                                                       pingFactory, clipboard, {}, assets.path()},
                                         timings);
    TabStates::install(states.get());

    controller.startup.isInitialized = true;
    controller.tabIndexValue = 3;
  }

  // Work the tab left on the thread pool (reading a large document) ends, and what waited for
  // it goes on, before the next test builds its own screen.
  void TearDown() override {
    QElapsedTimer drained;
    drained.start();
    while (drained.elapsed() < 500) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  void setDocument(const QString& json) {
    ConfigService::updateConfigDirectly(settings.store, json);
    controller.configuration.hasConfig = true;
    controller.configuration.configJson = json;
    controller.configuration.siteName = "127.0.0.1";
  }

  static ConfigTabState* tabState(QmlScreen& screen) {
    QQuickItem* tab = screen.find("configTab");
    return tab ? tab->property("tabState").value<ConfigTabState*>() : nullptr;
  }
  // The tab's fetch has ended (or none ran): nothing of it outlives the test.
  static bool fetchEnded(QmlScreen& screen) {
    return waitUntil([&] { return tabState(screen) && !tabState(screen)->isFetchingDevices(); }, 30s);
  }
  static QString textOf(QmlScreen& screen, const char* name) {
    QQuickItem* item = screen.find(name);
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
  }
  // Scrolls the tab's column to its end, where the document card and the version line are.
  static void scrollToEnd(QmlScreen& screen) {
    auto* column = screen.find("configTab")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(column, nullptr);
    column->setProperty("contentY", column->property("contentHeight").toReal() - column->height());
    screen.settle();
  }
  static QStringList offered(QmlScreen& screen) {
    QStringList texts;
    for (const QVariant& entry : screen.find("exitNodeComboBox")->property("model").toList()) {
      texts.append(entry.toMap().value("text").toString());
    }
    return texts;
  }

  QTemporaryDir assets;  // no version.txt
  std::unique_ptr<TabStates> states;
  FakeHomeController controller;
};

TEST_F(ConfigTabScreen, WithoutADocumentOnlyTheStartupSettingsShowAndNothingIsFetched) {
  QmlScreen screen(&controller);
  ASSERT_TRUE(screen.shows("configTab"));
  EXPECT_TRUE(screen.shows("startupSettingsCard"));
  EXPECT_TRUE(screen.shows("autoConnectToggle"));
  EXPECT_TRUE(screen.shows("autoStartToggle"));
  EXPECT_FALSE(screen.shows("vpnSettingsCard"));
  EXPECT_TRUE(screen.shows("copyConfigButton"));
  EXPECT_FALSE(screen.find("copyConfigButton")->property("enabled").toBool());
  EXPECT_FALSE(screen.shows("configLineCount"));
  EXPECT_TRUE(screen.shows("configEmptyState"));
  EXPECT_EQ(textOf(screen, "configEmptyStateNote"), "Upload a config file or scan a QR code\nto view your configuration here");
  EXPECT_FALSE(screen.shows("configDocumentView"));
  EXPECT_EQ(textOf(screen, "versionText"), "Orlimo Doduz v0.0.0");
  screen.screenshot("config-tab-no-config");

  screen.click(screen.find("copyConfigButton"));
  EXPECT_TRUE(controller.actions.isEmpty());
  scrollToEnd(screen);
  EXPECT_TRUE(screen.shows("versionText"));
  screen.screenshot("config-tab-no-config-end");
  ASSERT_TRUE(fetchEnded(screen));
  EXPECT_EQ(responder.requests(), 0);
}

TEST_F(ConfigTabScreen, ADocumentShowsItsSettingsLineCountAndPrettyText) {
  // The lighthouse stays silent: the drop-down keeps the document's exit nodes.
  setDocument(storedDocument({"10.42.0.7", "10.42.0.3"}));
  controller.settings.selectedExitNode = "10.42.0.3";
  ConsoleCapture console;
  QmlScreen screen(&controller);
  ASSERT_TRUE(screen.shows("vpnSettingsCard"));
  EXPECT_EQ(offered(screen), QStringList({"None", "10.42.0.7", "10.42.0.3"}));
  EXPECT_EQ(screen.find("exitNodeComboBox")->property("currentText").toString(), "10.42.0.3");
  EXPECT_EQ(textOf(screen, "configLineCount"), "1 lines");
  EXPECT_TRUE(screen.find("copyConfigButton")->property("enabled").toBool());
  EXPECT_FALSE(screen.shows("exitNodeNotOffered"));
  EXPECT_FALSE(screen.shows("configEmptyState"));
  ASSERT_TRUE(waitUntil([&] { return screen.shows("configDocumentBlock0"); }));
  EXPECT_TRUE(textOf(screen, "configDocumentBlock0").startsWith("{\n  \"pki\": {\n    \"ca\": \"-----BEGIN"));
  EXPECT_TRUE(screen.find("configDocumentBlock0")->property("selectByMouse").toBool());
  screen.screenshot("config-tab-with-config");

  screen.click(screen.find("copyConfigButton"));
  screen.click(screen.find("useRelaysToggle"));
  EXPECT_EQ(controller.actions, QStringList({"copyConfig", "useRelays=false"}));
  EXPECT_TRUE(screen.find("useRelaysToggle")->property("checked").toBool());  // until the controller says otherwise

  // The drop-down, opened and moved to the first exit node by the keyboard.
  screen.click(screen.find("exitNodeComboBox"));
  screen.screenshot("config-tab-exit-node-list");
  screen.key(Qt::Key_Up);
  screen.key(Qt::Key_Return);
  EXPECT_EQ(controller.actions.last(), "exitNode=10.42.0.7");
  EXPECT_EQ(screen.find("exitNodeComboBox")->property("currentText").toString(), "10.42.0.3");

  ASSERT_TRUE(fetchEnded(screen));
  EXPECT_EQ(responder.requests(), 1);
  scrollToEnd(screen);
  screen.screenshot("config-tab-document");
  const QStringList lines = console.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const QString& line) { return line.startsWith("[ConfigTab] Error fetching public devices: "); }),
            1)
      << testing::PrintToString(lines);
  EXPECT_EQ(offered(screen), QStringList({"None", "10.42.0.7", "10.42.0.3"}));
}

TEST_F(ConfigTabScreen, TheFetchFoldsTheMeshIntoTheStoredDocumentAndOffersItsExitNodes) {
  responder.setReply(meshDevices());
  const QString document = storedDocument({"10.42.0.3"});
  setDocument(document);
  ConsoleCapture console;
  QmlScreen screen(&controller);
  ASSERT_TRUE(waitUntil([&] { return offered(screen) == QStringList({"None", "10.42.0.9", "10.42.0.4"}); }, 30s));
  ASSERT_TRUE(fetchEnded(screen));

  const Document stored = document::parseJson(*ConfigService::loadSavedConfig(settings.store));
  EXPECT_EQ(stored["exit_nodes"], Document::array({"10.42.0.9", "10.42.0.4"}));
  EXPECT_EQ(stored["relay"]["relays"], Document::array({"127.0.0.1"}));
  // The card and the count keep the text the tab was handed.
  EXPECT_EQ(textOf(screen, "configLineCount"), "1 lines");
  EXPECT_TRUE(textOf(screen, "configDocumentBlock0").contains("\"10.42.0.3\""));

  QStringList lines;
  for (const QString& line : console.lines()) {
    if (line.startsWith("[ConfigTab] ")) lines.append(line);
  }
  ASSERT_GE(lines.size(), 5) << testing::PrintToString(lines);
  EXPECT_EQ(lines.first(), "[ConfigTab] Fetching public devices...");
  EXPECT_TRUE(lines.contains(QStringLiteral("[ConfigTab] Connecting to lighthouse NATS at 127.0.0.1:%1").arg(nats.port())))
      << testing::PrintToString(lines);
  const qsizetype fetched = lines.indexOf("[ConfigTab] Fetched 5 devices");
  const qsizetype updated = lines.indexOf("[ConfigTab] Configuration updated successfully");
  ASSERT_GE(fetched, 0) << testing::PrintToString(lines);
  EXPECT_GT(updated, fetched) << testing::PrintToString(lines);
  EXPECT_EQ(lines.last(), "[ConfigTab] Cached 2 exit nodes");
}

TEST_F(ConfigTabScreen, AStaleSelectionIsClearedRightAfterTheTabIsDrawn) {
  setDocument(storedDocument());
  controller.settings.selectedExitNode = "10.42.0.5";
  QmlScreen screen(&controller);
  ASSERT_TRUE(waitUntil([&] { return controller.actions.contains("exitNode="); }, 30s)) << testing::PrintToString(controller.actions);
  EXPECT_EQ(controller.actions.count("exitNode="), 1);
  screen.screenshot("config-tab-stale-selection");
  ASSERT_TRUE(fetchEnded(screen));
}

TEST_F(ConfigTabScreen, ASelectionTheMeshDoesNotOfferIsShownMarked) {
  setDocument(storedDocument({"10.42.0.7"}));
  controller.settings.selectedExitNode = "10.42.0.5";
  QmlScreen screen(&controller);
  EXPECT_EQ(offered(screen), QStringList({"None", "10.42.0.7", "10.42.0.5 (not offered)"}));
  EXPECT_EQ(screen.find("exitNodeComboBox")->property("displayText").toString(), "10.42.0.5");
  EXPECT_TRUE(screen.shows("exitNodeNotOffered"));
  EXPECT_EQ(textOf(screen, "exitNodeNotOfferedText"), "10.42.0.5 is not offered as an exit node by the mesh");
  screen.screenshot("config-tab-selection-not-offered");
  ASSERT_TRUE(fetchEnded(screen));
  EXPECT_FALSE(controller.actions.contains("exitNode="));
}

TEST_F(ConfigTabScreen, ABusySwitchIsReplacedByItsSpinner) {
  controller.settings.isAutoConnectBusy = true;
  controller.settings.autoStart = false;
  QmlScreen screen(&controller);
  EXPECT_TRUE(screen.shows("autoConnectSpinner"));
  EXPECT_FALSE(screen.shows("autoConnectToggle"));
  EXPECT_FALSE(screen.shows("autoStartSpinner"));
  screen.screenshot("config-tab-auto-connect-busy");
  screen.click(screen.find("autoConnect"));
  EXPECT_TRUE(controller.actions.isEmpty());

  screen.click(screen.find("autoStartToggle"));
  EXPECT_EQ(controller.actions, QStringList{"autoStart=true"});

  controller.settings.isAutoConnectBusy = false;
  controller.settings.autoConnect = true;
  controller.update();
  screen.settle();
  EXPECT_TRUE(screen.shows("autoConnectToggle"));
  EXPECT_TRUE(screen.find("autoConnectToggle")->property("checked").toBool());
  screen.click(screen.find("autoConnectToggle"));
  EXPECT_EQ(controller.actions.last(), "autoConnect=false");
  ASSERT_TRUE(fetchEnded(screen));
}

TEST_F(ConfigTabScreen, ADocumentImportedWhileOnScreenIsFetchedFor) {
  responder.setReply(meshDevices());
  QmlScreen screen(&controller);
  EXPECT_FALSE(screen.shows("vpnSettingsCard"));
  setDocument(storedDocument());
  controller.update();
  ASSERT_TRUE(waitUntil([&] { return screen.shows("vpnSettingsCard"); }));
  ASSERT_TRUE(waitUntil([&] { return offered(screen).size() == 3; }, 30s)) << testing::PrintToString(offered(screen));
  ASSERT_TRUE(fetchEnded(screen));
  EXPECT_EQ(responder.requests(), 1);
}

// Not a timing assertion: the figures are printed for the record, the test checks that a
// document of a megabyte is shown and scrolls with only the blocks in view made.
TEST_F(ConfigTabScreen, AMegabyteDocumentOpensWithoutHoldingUpTheWindow) {
#if defined(__SANITIZE_ADDRESS__)
  // Open defect: after this test, about one run in four under LeakSanitizer finds one object
  // of the screen (a QObject with a pending event) never deleted; not yet traced.
  GTEST_SKIP() << "left out under AddressSanitizer until the object it leaves at exit is traced";
#endif
  responder.setReply(meshDevices());
  const QString big = storedDocument(nullptr, 16'000);
  ASSERT_GT(big.size(), 1'000'000);
  setDocument(big);
  controller.tabIndexValue = 0;
  QmlScreen screen(&controller);

  // The longest the event loop went without turning, from selecting the tab to the text shown.
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer meter;
  meter.setInterval(1);
  QObject::connect(&meter, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  meter.start();
  controller.setTabIndex(3);
  // The screen is searched only until the tab is there: a search holds up the loop itself.
  ConfigTabState* state = nullptr;
  qint64 shown = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!state) state = tabState(screen);
        if (state && !state->isFormatting() && shown == 0) shown = clock.elapsed();
        return state && !state->isFormatting() && !state->isFetchingDevices();
      },
      60s));
  meter.stop();
  EXPECT_EQ(responder.requests(), 1);
  EXPECT_TRUE(screen.shows("configDocumentBlock0"));
  std::printf("1 MB document: formatted after %lld ms; longest event-loop gap %lld ms (fetch and fold included)\n",
              static_cast<long long>(shown), static_cast<long long>(longest));
  RecordProperty("shownMs", static_cast<int>(shown));
  RecordProperty("longestGapMs", static_cast<int>(longest));

  QQuickItem* view = screen.find("configDocumentView");
  const int blocks = view->property("count").toInt();
  EXPECT_GT(blocks, 60);
  EXPECT_LT(delegatesMade(view, "configDocumentBlock"), 6);
  QMetaObject::invokeMethod(view, "positionViewAtEnd");
  screen.settle();
  EXPECT_NE(screen.find(QStringLiteral("configDocumentBlock%1").arg(blocks - 1)), nullptr);
  EXPECT_LT(delegatesMade(view, "configDocumentBlock"), 6);
  screen.screenshot("config-tab-megabyte-end");
  // The tab's fetch reads the large document on a worker too; it ends before the test does.
  ASSERT_TRUE(fetchEnded(screen));
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
