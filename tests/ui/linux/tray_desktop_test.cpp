// The tray icon, its menu and the notifications on a real (virtual) desktop: an X server with a
// tray host and a notification daemon on a private D-Bus session bus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "async/wait_for.h"
#include "desktop/linux/freedesktop_notifier.h"
#include "desktop/qt_tray_icon.h"
#include "desktop/qt_window_control.h"
#include "services/tray_service.h"
#include "support/desktop_session.h"
#include "support/test_paths.h"

namespace {

DesktopSession* session = nullptr;

template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 10000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

// The app's tray with the real facilities, wired as the home controller wires it.
class TrayDesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session && session->ready()) << (session ? session->error().toStdString() : "no desktop session");
    window = std::make_unique<QWidget>();
    window->resize(200, 100);
    window->winId();
    tray = std::make_unique<QtTrayIcon>(testBinPath(QStringLiteral("data/assets")));
    notifier = std::make_unique<FreedesktopNotifier>();
    windowControl = std::make_unique<QtWindowControl>(window->windowHandle(), [this] { ++appEnded; });
  }

  void TearDown() override {
    service.reset();
    tray.reset();
    notifier.reset();
    // Whatever a test left on screen goes before the next one starts.
    if (session && session->ready()) session->run("dunstctl", {"close-all"});
  }

  void createService(TrayState initial) {
    TrayActions actions;
    actions.onConnect = [this] { actionsRun << "connect"; };
    actions.onDisconnect = [this] { actionsRun << "disconnect"; };
    actions.onShowWindow = [this] { service->showWindow(); };
    actions.onQuit = [this] { service->quitApp(); };
    actions.onLog = [this](const QString& line) { log << line; };
    service = std::make_unique<TrayService>(TrayFacilities{*tray, *notifier, *windowControl}, actions, initial,
                                            TrayOptions{std::chrono::milliseconds(0)});
    TrayIconEvents events;
    events.iconClicked = [this] { service->showWindow(); };
    events.iconRightClicked = [this] { tray->popUpContextMenu(); };
    events.menuItemClicked = [this](const TrayMenuItem& item) { service->handleMenuItemClick(item); };
    tray->setEventHandlers(events);
    async::waitFor(service->initialize());
  }

  bool logged(const QString& line) const { return log.contains(line); }

  QAction* action(const QString& label) const {
    for (QAction* a : tray->contextMenu()->actions()) {
      if (a->text() == label) return a;
    }
    return nullptr;
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<QtTrayIcon> tray;
  std::unique_ptr<FreedesktopNotifier> notifier;
  std::unique_ptr<QtWindowControl> windowControl;
  std::unique_ptr<TrayService> service;
  QStringList log;
  QStringList actionsRun;
  int appEnded = 0;
};

// The names of the windows from `window` up to the root, as the X server has them.
QStringList ancestry(const QString& window) {
  QStringList names;
  QString id = window;
  for (int depth = 0; depth < 16; ++depth) {
    const QString info = session->run("xwininfo", {"-tree", "-id", id});
    const QRegularExpressionMatch parent =
        QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)( \"([^\"]*)\")?")).match(info);
    if (!parent.hasMatch() || parent.captured(1) == "0x0" || info.contains("Root window id: " + id + " ")) break;
    if (info.contains(QStringLiteral("Root window id: %1").arg(parent.captured(1)))) break;
    names << parent.captured(3);
    id = parent.captured(1);
  }
  return names;
}

// How many pixels of the image have the icon's violet.
int violetPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - 0x6C) < 40 && std::abs(c.green() - 0x5C) < 40 && std::abs(c.blue() - 0xE7) < 40) ++count;
    }
  }
  return count;
}

TEST_F(TrayDesktopTest, IconSitsInTheTrayWithItsMenu) {
  createService(TrayState{false, false, "Disconnected", "", true});
  EXPECT_TRUE(logged("System tray initialized")) << log.join('\n').toStdString();
  service->updateState(true, false, false, "R&D home", "Disconnected");

  // The icon's window is docked in the tray host's panel, mapped, and shows the icon's image.
  QWidget* iconWidget = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QSystemTrayIconSys") && w->isVisible()) iconWidget = w;
    }
    return iconWidget != nullptr;
  }));
  const QString iconWindow = QStringLiteral("0x%1").arg(iconWidget->winId(), 0, 16);
  ASSERT_TRUE(waitUntil([&] { return ancestry(iconWindow).contains("panel"); })) << ancestry(iconWindow).join(" < ").toStdString();
  EXPECT_TRUE(session->run("xwininfo", {"-id", iconWindow}).contains("Map State: IsViewable"));
  QImage shot;
  EXPECT_TRUE(waitUntil([&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(iconWidget->winId()).toImage();
    return violetPixels(shot) > 20;
  })) << "violet pixels: " << violetPixels(shot);
  EXPECT_EQ(tray->systemTrayIcon().toolTip(), "Orlimo Doduz - Disconnected (R&D home)");
  {
    // A site name that looks like markup reads as written in the tooltip that Qt draws for the
    // tray host (a widget tooltip, which takes text that looks like markup as markup).
    const QString evil = QStringLiteral("<font color=red size=7>EVIL</font><img src=\"x.png\">");
    service->updateState(true, false, false, evil, "Disconnected");
    ASSERT_TRUE(waitUntil([&] { return tray->systemTrayIcon().toolTip().contains("EVIL"); }));
    const QString tip = tray->systemTrayIcon().toolTip();
    QTextDocument drawn;
    if (Qt::mightBeRichText(tip)) drawn.setHtml(tip);
    else drawn.setPlainText(tip);
    EXPECT_EQ(drawn.toPlainText().toStdString(), ("Orlimo Doduz - Disconnected (" + evil + ")").toStdString()) << tip.toStdString();
    service->updateState(true, false, false, "R&D home", "Disconnected");
  }

  // The menu as the state gives it; "&" in a name is shown as it is.
  QStringList labels;
  QList<bool> enabled;
  for (QAction* a : tray->contextMenu()->actions()) {
    labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
    enabled << a->isEnabled();
  }
  EXPECT_EQ(labels, (QStringList{"Status: Disconnected", "Site: R&&D home", "-", "Connect", "-", "Show Window", "Quit"}));
  EXPECT_EQ(enabled, (QList<bool>{false, false, true, true, true, true, true}));

  // A right click pops the menu up on the screen; choosing an item runs its action.
  tray->popUpContextMenu();
  EXPECT_TRUE(waitUntil([&] { return tray->contextMenu()->isVisible() && tray->contextMenu()->windowHandle()->isExposed(); }));
  action("Connect")->trigger();
  tray->contextMenu()->hide();
  EXPECT_EQ(actionsRun, QStringList{"connect"});

  // A menu rebuilt while connecting: the toggle cannot be clicked.
  service->updateState(true, false, true, "R&D home", "Connecting");
  ASSERT_NE(action("Connecting..."), nullptr);
  EXPECT_FALSE(action("Connecting...")->isEnabled());
}

TEST_F(TrayDesktopTest, NotificationReachesTheDaemonAndItsClickShowsTheWindow) {
  createService(TrayState{false, true, "Connecting", "R&D <b>lab</b>", true});
  EXPECT_TRUE(logged("Notifications initialized successfully")) << log.join('\n').toStdString();
  ASSERT_FALSE(window->isVisible());

  service->updateState(true, true, false, "R&D <b>lab</b>", "Connected");
  ASSERT_TRUE(waitUntil([&] { return logged("Notification shown successfully"); })) << log.join('\n').toStdString();
  EXPECT_TRUE(logged("Notification shown: VPN Connected"));
  EXPECT_TRUE(waitUntil([] { return session->run("dunstctl", {"count", "displayed"}) == "1"; }));

  // Clicking the notification is its default action: the window comes up.
  session->run("dunstctl", {"action", "0"});
  ASSERT_TRUE(waitUntil([&] { return window->isVisible(); })) << log.join('\n').toStdString();
  EXPECT_TRUE(logged("Notification clicked: VPN Connected"));

  // Closing it is reported with the daemon's reason.
  session->run("dunstctl", {"close"});
  EXPECT_TRUE(waitUntil([&] { return logged("Notification closed: VPN Connected - dismissed"); }))
      << log.join('\n').toStdString();
  EXPECT_EQ(notifier->openNotifications(), 0u);
  // The site name in the body is text, not markup for the daemon.
  const QString history = session->run("dunstctl", {"history"});
  EXPECT_TRUE(history.contains("Connected to R&amp;D &lt;b&gt;lab&lt;/b&gt;")) << history.toStdString();
}

TEST_F(TrayDesktopTest, QuitFromTheMenuDestroysTheWindow) {
  createService(TrayState{false, false, "Disconnected", "", false});
  window->show();
  ASSERT_TRUE(waitUntil([&] { return window->windowHandle()->isExposed(); }));
  action("Quit")->trigger();
  EXPECT_EQ(appEnded, 1);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  DesktopSession desktop;
  // Qt needs the display when the application object is made; without one the tests fail with
  // the reason, on the offscreen platform.
  if (!desktop.startDisplayAndBus()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  desktop.startTrayAndNotifications();
  session = &desktop;
  const int result = RUN_ALL_TESTS();
  session = nullptr;
  desktop.stop();
  return result;
}
