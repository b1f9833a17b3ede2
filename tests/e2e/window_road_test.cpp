// The end-to-end road walked in the window, as a person does it: the lab of tunnel_road_test (a
// lighthouse with Nebula, nats-server and the device-list responder in one network namespace),
// and this whole program in the other one as this machine: the app's window (MyApp with the real
// home controller and the platform's real facilities, on an X server of its own), the background
// service installed and started by the app's own start-up check. Driven by objectName: the
// configuration imported through the file picker, Connect, the server check's latency, the
// Devices tab with reachability from real pings through the tunnel, Disconnect. Needs root and
// /dev/net/tun; skipped elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

#include "desktop/desktop_factory.h"
#include "desktop/main.h"
#include "desktop/qr_scan/camera/camera_frame_source.h"
#include "desktop/qr_scan/qr_scan_pages.h"
#include "desktop/qt_clipboard.h"
#include "desktop/qt_tray_icon.h"
#include "platform/app_paths.h"
#include "support/gui_test_main.h"
#include "platform/desktop_notifier.h"
#include "platform/factory.h"
#include "platform/file_picker.h"
#include "platform/json_file_settings_store.h"
#include "platform/launch_at_startup.h"
#include "platform/nats_client.h"
#include "platform/ping.h"
#include "platform/host_resolver.h"
#include "platform/process_runner.h"
#include "services/desktop_vpn_service.h"
#include "support/event_wait.h"
#include "support/lab_mesh.h"
#include "support/lab_road.h"
#include "support/netns_lab.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

// The lab's folder and the configuration the server issued; set by main before the tests run.
const QTemporaryDir* labDir = nullptr;
QString deviceConfigPath;

// The file dialog, answered by the person with the configuration file.
class ChosenFile : public FilePicker {
 public:
  explicit ChosenFile(QString path) : path_(std::move(path)) {}
  QCoro::Task<QStringList> pickFile(QStringList) override {
    ++asked;
    co_return QStringList{path_};
  }
  int asked = 0;

 private:
  QString path_;
};

// What the program picks for this platform (runner/desktop_platform.cpp), but with the settings
// in the lab's folder and the file dialog answered.
struct WindowSide {
  explicit WindowSide(const QString& settingsDir) : store(settingsDir), picker(deviceConfigPath) {}

  app::Platform facilities() {
    return app::Platform{HomePageFacilities{vpn, store, *launcher, picker, clipboard, qrScan, *resolver,
                                            TrayFacilities{tray, *notifier, window}},
                         window, *ping, [] { return platform::createNatsClient(); }};
  }

  JsonFileSettingsStore store;
  std::unique_ptr<LaunchAtStartup> launcher = platform::createLaunchAtStartup();
  std::unique_ptr<ProcessRunner> processRunner = platform::createProcessRunner();
  // The service client with the program's options: the usual address, the shipped binaries.
  DesktopVpnService vpn{store, *processRunner};
  ChosenFile picker;
  QtClipboard clipboard;
  QrScanPages qrScan{[] { return std::make_unique<CameraFrameSource>(); }};
  std::unique_ptr<HostResolver> resolver = platform::createHostResolver();
  QtTrayIcon tray{app_paths::assetsDirectory()};
  std::unique_ptr<DesktopNotifier> notifier = desktop::createDesktopNotifier(tray);
  std::unique_ptr<IcmpPingFactory> ping = platform::createPingFactory();
  QtWindowControl window;
};

QQuickItem* findVisible(QQuickItem* item, const QString& name) {
  if (!item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findVisible(child, name)) return found;
  }
  return nullptr;
}

class WindowRoad : public testing::Test {
 protected:
  void SetUp() override {
    HomePageTimings timings;
    timings.checkForUpdates = false;
    session = std::make_unique<app::Session>(side.facilities(), timings);
    ASSERT_TRUE(app::main({}, app_paths::programDirectory() + QStringLiteral("/orlimo-doduz"), engine, *session));
    window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }

  QQuickItem* find(const QString& name) const { return findVisible(window->contentItem(), name); }
  QString textOf(const QString& name) const {
    const QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QString();
  }
  bool waitForText(const QString& name, const QString& text, std::chrono::milliseconds limit = 60s) const {
    return waitUntil([&] { return textOf(name) == text; }, limit);
  }
  // The selected tab has slid into place: the tabs' pages move while a new tab comes in.
  bool tabsAtRest() const {
    const QQuickItem* tabs = find(QStringLiteral("tabContents"));
    const auto* current = tabs ? tabs->property("currentItem").value<QQuickItem*>() : nullptr;
    return current && std::abs(current->mapToScene(QPointF(0, 0)).x() - tabs->mapToScene(QPointF(0, 0)).x()) < 0.5;
  }
  // Presses an item with the mouse, once it is on screen and at rest.
  void press(const QString& name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (item = find(name)) && item->width() > 0 && tabsAtRest(); }, 60s))
        << name.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  // The lighthouse's list as the Devices tab shows it: each card's name, reachability and tunnel.
  std::map<QString, QString> deviceCards() const {
    std::map<QString, QString> cards;
    for (int row = 0;; ++row) {
      const QQuickItem* card = find(QStringLiteral("deviceCard%1").arg(row));
      if (!card) return cards;
      cards[card->property("name").toString()] =
          card->property("pingStatus").toString() + " | " + card->property("tunnelChipText").toString();
    }
  }
  void screenshot(const QString& name) {
    const QString dir = QDir(testBinDir()).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }
  std::string diagnostics() const {
    return "status \"" + textOf("statusHeadline").toStdString() + "\"; start-up error \"" +
           session->controller().startup()->initErrorText().toStdString() + "\"";
  }

  WindowSide side{labDir->filePath(QStringLiteral("settings"))};
  // The engine goes before the controller that its page reads, as in the program.
  std::unique_ptr<app::Session> session;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;
};

TEST_F(WindowRoad, ImportConnectDevicesAndDisconnectInTheWindow) {
  // The start-up check installs the shipped service and pairs it; without a configuration the
  // VPN tab offers the import.
  ASSERT_TRUE(waitUntil([&] { return session->controller().startup()->isInitialized(); }, 120s)) << diagnostics();
  press(QStringLiteral("uploadConfigButton"));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("connectButton")) != nullptr; }, 30s)) << diagnostics();
  EXPECT_EQ(side.picker.asked, 1);
  EXPECT_EQ(textOf(QStringLiteral("statusHeadline")), "Disconnected");

  press(QStringLiteral("connectButton"));
  ASSERT_TRUE(waitForText(QStringLiteral("statusHeadline"), QStringLiteral("Connected"), 120s)) << diagnostics();
  EXPECT_EQ(textOf(QStringLiteral("connectButton")), "Disconnect");
  // The server check pings the lighthouse through the tunnel and shows the latency.
  static const QRegularExpression latency(QStringLiteral("^\\d+ms$"));
  ASSERT_TRUE(waitUntil([&] { return latency.match(textOf(QStringLiteral("serverStatusText"))).hasMatch(); }, 60s))
      << textOf(QStringLiteral("serverStatusText")).toStdString();
  screenshot(QStringLiteral("window_road_vpn_connected"));

  // The lighthouse's list (without this device) over NATS through the tunnel; each device pinged
  // through it: the lighthouse answers, the device that is never online does not. The service's
  // tunnel table shows the direct tunnel to the lighthouse.
  press(QStringLiteral("devicesTabButton"));
  const std::map<QString, QString> expected{
      {QStringLiteral("lighthouse"), "success | Direct · " + NetnsLab::kLighthouseUnderlay + ":4242"},
      {lab_road::kOfflineDeviceName, QStringLiteral("failed | ")}};
  EXPECT_TRUE(waitUntil([&] { return deviceCards() == expected; }, 90s)) << [&] {
    std::string shown;
    for (const auto& [name, reach] : deviceCards()) shown += name.toStdString() + ": " + reach.toStdString() + "; ";
    return shown;
  }();
  screenshot(QStringLiteral("window_road_devices"));

  press(QStringLiteral("vpnTabButton"));
  press(QStringLiteral("connectButton"));
  ASSERT_TRUE(waitForText(QStringLiteral("statusHeadline"), QStringLiteral("Disconnected"), 60s)) << diagnostics();
  EXPECT_TRUE(waitForText(QStringLiteral("connectButton"), QStringLiteral("Connect")));
}

}  // namespace

// This program is this machine in the lab: the lighthouse's side is started from the machine's own
// namespace, then the program moves into the device's namespace before it starts its X server and
// its application object, so that every thread, socket and child process it makes is there too.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const std::optional<QString> reason = NetnsLab::unavailableReason()) {
    std::cout << "SKIPPED: the end-to-end road in the window " << reason->toStdString() << std::endl;
    return 77;
  }
  QTemporaryDir dir;
  std::optional<NetnsLab> lab;
  try {
    lab.emplace();
    lab_road::startLighthouseSide(*lab, dir.path());
    deviceConfigPath = lab_road::writeDeviceConfig(dir.path());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the lab could not be made: %s\n", e.what());
    return 1;
  }
  labDir = &dir;
  // A private copy of the service, which the app installs and starts itself: never the system's.
  qputenv("TESSARINE_STATE_DIR", dir.filePath(QStringLiteral("service-state")).toUtf8());
  qputenv("TESSARINE_PROGRAM_DIR", dir.filePath(QStringLiteral("service-program")).toUtf8());

  // The display, the bus, the tray host and the app all start inside the device's namespace.
  const NetnsLab::ThreadInside onThisMachine(lab->device());
  return runGuiTests(argc, argv, {.trayAndNotifications = true});
}
