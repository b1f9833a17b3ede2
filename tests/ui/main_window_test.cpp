// The app entry and the main window on an X server of the test's own: the start-hidden flag, the
// launch-at-startup set-up, the window's preparation, closing and minimising into the tray, the
// application's lifecycle reaching the controller, and quitting from the tray.
#include <gtest/gtest.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "desktop/main.h"
#include "support/console_capture.h"
#include "support/event_wait.h"
#include "support/gui_test_main.h"
#include "support/home_page_fixture.h"
#include "support/ping_stand_in.h"
#include "platform/qt_nats_client.h"
#include "support/qml_screen.h"

using namespace std::chrono_literals;

namespace {

const QString kProgram = QStringLiteral("/opt/orlimo/orlimo-doduz");

}  // namespace

// The app entry with the real service client against the fake background service, the real
// window facility and fakes of the tray and the dialogs.
class MainWindow : public HomePageFixture {
 protected:
  ~MainWindow() override {
    engine.reset();
    session.reset();
  }

  // Runs the app entry with `args`; gives the window it made.
  QQuickWindow* startApp(const QStringList& args) {
    service = std::make_unique<DesktopVpnService>(settings.store, runner, serviceOptions);
    session = std::make_unique<app::Session>(
        app::Platform{facilities(mainWindow), mainWindow, ping, [] { return std::make_unique<QtNatsClient>(); }},
        timings);
    engine = std::make_unique<QQmlApplicationEngine>();
    EXPECT_TRUE(app::main(args, kProgram, *engine, *session));
    if (engine->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
  }

  static QPoint centredOrigin(QQuickWindow* window) {
    QRect frame(QPoint(), QSize(450, 700));
    frame.moveCenter(window->screen()->availableGeometry().center());
    return frame.topLeft();
  }

  // The tabs' reachability checks never leave this machine: a stand-in answers them.
  PingStandIn pingStandIn;
  IputilsPingFactory ping{pingStandIn.command()};
  // The real window facility, on the window the app entry makes.
  QtWindowControl mainWindow;
  std::unique_ptr<app::Session> session;
  std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(MainWindow, AStartWithoutArgumentsShowsTheWindowCentredAndFocused) {
  QQuickWindow* window = startApp({});
  ASSERT_NE(window, nullptr);
  // The controller (and with it the tray) starts only once the first frame is drawn.
  EXPECT_TRUE(trayIcon.events.iconClicked == nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(waitUntil([&] { return bool(trayIcon.events.iconClicked); }));
  EXPECT_EQ(window->title(), "Orlimo Doduz");
  EXPECT_EQ(window->size(), QSize(450, 700));
  EXPECT_EQ(window->position(), centredOrigin(window));
  EXPECT_EQ(window->minimumSize(), QSize(400, 400));
  EXPECT_GT(window->maximumSize().width(), 10000);  // no maximum
  EXPECT_FALSE(window->flags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(window->flags() & (Qt::Tool & ~Qt::Window));  // keeps its taskbar button
  EXPECT_EQ(window->color(), QColor(Qt::black));              // opaque: the page paints everything
  EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window; }));
  // Launching at logon is set up for this program, hidden.
  EXPECT_EQ(launcher.setupWith, QStringList({"Orlimo Doduz", kProgram, "--hidden"}));
}

TEST_F(MainWindow, OnlyTheExactHiddenArgumentKeepsTheWindowHidden) {
  struct Case {
    QStringList args;
    bool hidden;
  };
  const Case cases[] = {
      {{"--hidden"}, true},
      {{"--verbose", "--hidden"}, true},
      {{"--hidden", "extra"}, true},
      {{"--HIDDEN"}, false},
      {{"--hidden=1"}, false},
      {{"-hidden"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    engine.reset();
    session.reset();
    QQuickWindow* window = startApp(c.args);
    ASSERT_NE(window, nullptr);
    if (c.hidden) {
      spinFor(300ms);
      EXPECT_FALSE(window->isVisible());
      EXPECT_NE(QGuiApplication::focusWindow(), window);
    } else {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
  }
}

// A start in the tray draws nothing: the start-up progress turns only while its window is shown,
// since a running animation keeps Qt's animation timer ticking even in a hidden window.
TEST_F(MainWindow, TheStartupProgressTurnsOnlyInAShownWindow) {
  fake.holdNext(QStringLiteral("/version"));  // the start-up goes on until released
  QQuickWindow* window = startApp({"--hidden"});
  ASSERT_NE(window, nullptr);
  QQuickItem* progress = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    progress = window->findChild<QQuickItem*>(QStringLiteral("startupProgress"));
    return progress && fake.heldCount(QStringLiteral("/version")) == 1;
  }));
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(progress->property("running").toBool());

  session->window().show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(progress->property("running").toBool());
  EXPECT_TRUE(fake.release(QStringLiteral("/version")));
}

TEST_F(MainWindow, AFailingLaunchAtStartupIsPrintedAndTheStartGoesOn) {
  launcher.failSetup = true;
  ConsoleCapture console;
  QQuickWindow* window = startApp({});
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(console.lines().contains("Error initializing launch at startup: no registry"));
}

TEST_F(MainWindow, AMaximisedWindowIsBroughtBackToItsNormalSize) {
  QQuickWindow* window = startApp({"--hidden"});
  ASSERT_NE(window, nullptr);
  window->showMaximized();
  spinFor(200ms);
  session->window().prepare(app::mainWindowOptions());
  session->window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowStates(), Qt::WindowNoState);
  EXPECT_TRUE(waitUntil([&] { return window->size() == QSize(450, 700); }));
}

TEST_F(MainWindow, CloseAndMinimiseHideTheWindowAndTheTrayShowsItAgain) {
  QQuickWindow* window = startApp({});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The controller starts (and sets up the tray) once the first frame is drawn.
  ASSERT_TRUE(waitUntil([&] { return bool(trayIcon.events.iconClicked); }));

  window->close();  // the close button
  EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
  EXPECT_FALSE(engine->rootObjects().isEmpty());

  trayIcon.events.iconClicked();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  window->showMinimized();  // the minimise button
  EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
  trayIcon.events.iconClicked();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized);
}

TEST_F(MainWindow, ALaterStartShowsTheHiddenWindow) {
  QQuickWindow* window = startApp({"--hidden"});
  ASSERT_NE(window, nullptr);
  session->showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window; }));
}

TEST(AppLifecycle, QtsStatesMapToTheControllersLifecycle) {
  using L = VpnHomePageState::Lifecycle;
  EXPECT_EQ(app::lifecycleOf(Qt::ApplicationActive), L::Resumed);
  EXPECT_EQ(app::lifecycleOf(Qt::ApplicationInactive), L::Inactive);
  EXPECT_EQ(app::lifecycleOf(Qt::ApplicationHidden), L::Hidden);
  EXPECT_EQ(app::lifecycleOf(Qt::ApplicationSuspended), L::Paused);
}

TEST_F(MainWindow, TheApplicationBecomingActiveResumesTheController) {
  QQuickWindow* window = startApp({});
  ASSERT_NE(window, nullptr);
  VpnHomePageState& controller = session->controller();
  ASSERT_TRUE(waitUntil([&] { return controller.startup()->isInitialized(); }));
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
  controller.didChangeAppLifecycleState(VpnHomePageState::Lifecycle::Paused);
  ASSERT_FALSE(controller.logRefreshPeriod().has_value());

  window->hide();
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));
  session->showWindow();
  EXPECT_TRUE(waitUntil([&] { return controller.logRefreshPeriod().has_value(); }));
}

TEST_F(MainWindow, QuitFromTheTrayEndsTheEventLoopWithZero) {
  QQuickWindow* window = startApp({});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitUntil([&] { return trayIcon.item("quit").has_value(); }));
  const TrayMenuItem quit = *trayIcon.item("quit");
  QTimer::singleShot(0, [&] { trayIcon.events.menuItemClicked(quit); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window->isVisible());
}

int main(int argc, char** argv) {
  return runGuiTests(argc, argv);
}
