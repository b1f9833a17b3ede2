/*
 * Drives TrayService through FakeTrayIcon, FakeNotifier and FakeWindow and checks what reaches
 * them. Each test builds a TrayFixture from an initial TrayState, calls updateState, initialize,
 * handleMenuItemClick, showWindow or quitApp, and then inspects the recorded menus, tooltips,
 * notifications, log lines and actions. updateState compares its arguments with the stored state:
 * it sends a menu and tooltip only when something differs, and announces a change of the connected
 * flag as a notification, retrying a failed notification setup with the next one. Failures of the
 * fakes are expected as log lines, not as exceptions.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "async/wait_for.h"
#include "services/tray_service.h"
#include "support/fake_desktop.h"

namespace {

using Kind = TrayMenuItem::Kind;

// Runs the Qt event loop for ms milliseconds so that timers, and coroutines waiting on them, can
// advance.
void spinEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A tray service on fakes, recording its log and the actions it runs.
struct TrayFixture {
  // The default options give initialize a zero pause so that most tests do not wait. The actions
  // capture this, so the fixture must stay at one address while the service lives.
  explicit TrayFixture(TrayState initial = {}, TrayOptions options = {std::chrono::milliseconds(0)}) {
    TrayActions actions;
    actions.onConnect = [this] { actionsRun << "connect"; };
    actions.onDisconnect = [this] { actionsRun << "disconnect"; };
    actions.onShowWindow = [this] { actionsRun << "show_window"; };
    actions.onQuit = [this] { actionsRun << "quit"; };
    actions.onLog = [this](const QString& line) { log << line; };
    service = std::make_unique<TrayService>(TrayFacilities{tray, notifier, window}, actions, initial, options);
  }

  // A menu item as the tray would report its click: taken from the menu it holds.
  TrayMenuItem clicked(const QString& key) const {
    // Throws when the key is missing, so a click on an item the menu lacks cannot pass silently.
    const std::optional<TrayMenuItem> item = tray.item(key);
    if (!item) throw std::runtime_error("no menu item " + key.toStdString());
    return *item;
  }

  FakeTrayIcon tray;
  FakeNotifier notifier;
  FakeWindow window;
  QStringList log;
  QStringList actionsRun;
  std::unique_ptr<TrayService> service;
};

struct MenuCase {
  const char* name;
  bool hasConfig, isConnected, isConnecting;
  QString siteName, statusText;
  // key, label, enabled of each normal item; "-" for a separator
  std::vector<std::tuple<QString, QString, bool>> expected;
};

// Turns a menu into key, label and enabled triples, mapping every separator to the kSep shape so
// that a whole menu compares in one EXPECT_EQ.
std::vector<std::tuple<QString, QString, bool>> describe(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::tuple<QString, QString, bool>> out;
  for (const TrayMenuItem& item : menu) {
    if (item.kind == Kind::Separator) {
      out.emplace_back(QStringLiteral("-"), QString(), false);
    } else {
      out.emplace_back(item.key, item.label, item.enabled);
    }
  }
  return out;
}

const std::tuple<QString, QString, bool> kSep{QStringLiteral("-"), QString(), false};
const std::tuple<QString, QString, bool> kShow{QStringLiteral("show_window"), QStringLiteral("Show Window"), true};
const std::tuple<QString, QString, bool> kQuit{QStringLiteral("quit"), QStringLiteral("Quit"), true};

TEST(TrayServiceMenu, FollowsTheStateTable) {
  // Without config, the menu holds only a placeholder. The site line appears only for a non-empty
  // site, the toggle is enabled only outside a transition, and connected plus connecting means
  // disconnecting.
  const std::vector<MenuCase> cases{
      {"no configuration", false, false, false, "", "Disconnected",
       {{"status", "Status: Disconnected", false}, kSep, {"no_config", "No configuration loaded", false}, kSep, kShow, kQuit}},
      {"ready to connect", true, false, false, "home", "Disconnected",
       {{"status", "Status: Disconnected", false}, {"site", "Site: home", false}, kSep,
        {"toggle_connection", "Connect", true}, kSep, kShow, kQuit}},
      {"connecting", true, false, true, "home", "Connecting",
       {{"status", "Status: Connecting", false}, {"site", "Site: home", false}, kSep,
        {"toggle_connection", "Connecting...", false}, kSep, kShow, kQuit}},
      {"connected", true, true, false, "", "Connected",
       {{"status", "Status: Connected", false}, kSep, {"toggle_connection", "Disconnect", true}, kSep, kShow, kQuit}},
      {"disconnecting", true, true, true, "home", "Disconnecting",
       {{"status", "Status: Disconnecting", false}, {"site", "Site: home", false}, kSep,
        {"toggle_connection", "Disconnecting...", false}, kSep, kShow, kQuit}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a state that differs in every field, so that the update reaches the tray.
    TrayFixture f(TrayState{!c.isConnected, !c.isConnecting, "other", "other site", !c.hasConfig});
    f.service->updateState(c.hasConfig, c.isConnected, c.isConnecting, c.siteName, c.statusText);
    // Exactly one menu must be sent for the single update.
    ASSERT_EQ(f.tray.menus.size(), 1u);
    EXPECT_EQ(describe(f.tray.menus.back()), c.expected);
  }
}

// A stop reads "Disconnecting..." whether the tunnel was up or still being set up.
TEST(TrayServiceMenu, AStopOfAnAttemptReadsDisconnecting) {
  TrayFixture f(TrayState{false, true, "Connecting", "", true});
  // With connected false and connecting true, the trailing true makes the toggle read
  // Disconnecting...; without it, the same flags read Connecting....
  f.service->updateState(true, false, true, "", "Disconnecting", true);
  ASSERT_TRUE(f.tray.item("toggle_connection"));
  EXPECT_EQ(f.tray.item("toggle_connection")->label, "Disconnecting...");
  EXPECT_FALSE(f.tray.item("toggle_connection")->enabled);
  f.service->updateState(true, false, false, "", "Disconnected", false);
  EXPECT_EQ(f.tray.item("toggle_connection")->label, "Connect");
  EXPECT_TRUE(f.notifier.shown.empty());  // no tunnel was up
}

TEST(TrayServiceMenu, ToolTipNamesStatusAndSite) {
  TrayFixture f(TrayState{false, false, "Disconnected", "", true});
  f.service->updateState(true, false, false, "", "Error");
  f.service->updateState(true, false, false, "home", "Error");
  // The site is added in parentheses only when known. The first update already changes the status,
  // so two tooltips are sent.
  EXPECT_EQ(f.tray.toolTips, (std::vector<QString>{"Orlimo Doduz - Error", "Orlimo Doduz - Error (home)"}));
  EXPECT_EQ(f.tray.iconPath, "images/tray.ico");
}

TEST(TrayServiceUpdate, SameValuesSendNothing) {
  // The stored state matches the coming update field by field, so nothing reaches the tray, the
  // notifier or the log.
  TrayFixture f(TrayState{true, false, "Connected", "home", true});
  f.service->updateState(true, true, false, "home", "Connected");
  EXPECT_TRUE(f.tray.untouched());
  EXPECT_TRUE(f.notifier.shown.empty());
  EXPECT_TRUE(f.log.isEmpty());
}

TEST(TrayServiceUpdate, ConfigAloneRebuildsTheMenu) {
  // Only hasConfig changes between the two updates. Each rebuilds the menu, and neither notifies
  // because the connected flag stays false.
  TrayFixture f(TrayState{false, false, "Disconnected", "", false});
  f.service->updateState(true, false, false, "", "Disconnected");
  ASSERT_TRUE(f.tray.item("toggle_connection"));
  EXPECT_EQ(f.tray.item("toggle_connection")->label, "Connect");
  EXPECT_FALSE(f.tray.item("no_config"));

  f.service->updateState(false, false, false, "", "Disconnected");
  EXPECT_FALSE(f.tray.item("toggle_connection"));
  EXPECT_TRUE(f.tray.item("no_config"));
  EXPECT_EQ(f.tray.menus.size(), 2u);
  EXPECT_TRUE(f.notifier.shown.empty());
}

TEST(TrayServiceNotifications, BodyUsesTheSiteNameKnownBeforeTheCall) {
  struct Case {
    const char* name;
    QString storedSite, newSite, body;
  } cases[] = {
      {"site known before", "home", "home", "Connected to home"},
      {"no site", "", "", "VPN connection established"},
      {"site arrives with the connection", "", "home", "VPN connection established"},
      {"site changes with the connection", "office", "home", "Connected to office"},
  };
  // With office stored and home arriving, the body says office; a site arriving with the
  // connection is not used yet.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture f(TrayState{false, true, "Connecting", c.storedSite, true});
    f.service->updateState(true, true, false, c.newSite, "Connected");
    ASSERT_EQ(f.notifier.shown.size(), 1u);
    EXPECT_EQ(f.notifier.shown[0].title, "VPN Connected");
    EXPECT_EQ(f.notifier.shown[0].body, c.body);
    EXPECT_FALSE(f.notifier.shown[0].silent);
    // The new site name is in the tooltip and the menu all the same.
    const QString suffix = c.newSite.isEmpty() ? QString() : " (" + c.newSite + ")";
    EXPECT_EQ(f.tray.toolTips.back(), "Orlimo Doduz - Connected" + suffix);
    EXPECT_EQ(f.tray.item("site").has_value(), !c.newSite.isEmpty());
  }
}

TEST(TrayServiceNotifications, ConnectAndDisconnectAreAnnouncedAndLogged) {
  TrayFixture f(TrayState{false, true, "Connecting", "home", true});
  f.service->updateState(true, true, false, "home", "Connected");
  f.service->updateState(true, false, false, "home", "Disconnected");
  // Going up and then down gives two notifications with different identifiers. The setup line is
  // logged once, before the first is shown.
  ASSERT_EQ(f.notifier.shown.size(), 2u);
  EXPECT_EQ(f.notifier.shown[1].title, "VPN Disconnected");
  EXPECT_EQ(f.notifier.shown[1].body, "VPN connection closed");
  EXPECT_NE(f.notifier.shown[0].identifier, f.notifier.shown[1].identifier);
  EXPECT_EQ(f.notifier.appName, "Orlimo Doduz");
  EXPECT_EQ(f.log, (QStringList{"NOTIFICATION: VPN Connected - Connected to home",
                                "Notifications initialized successfully",
                                "Notification shown: VPN Connected",
                                "Notification shown successfully",
                                "NOTIFICATION: VPN Disconnected - VPN connection closed",
                                "Notification shown: VPN Disconnected",
                                "Notification shown successfully"}));

  // What happens to a notification later: a click brings the window back, a close is logged.
  f.log.clear();
  // The callbacks kept with each notification run later; a click triggers the show_window action.
  f.notifier.shown[0].onClicked();
  f.notifier.shown[1].onClosed("dismissed");
  EXPECT_EQ(f.actionsRun, QStringList{"show_window"});
  EXPECT_EQ(f.log, (QStringList{"Notification clicked: VPN Connected", "Notification closed: VPN Disconnected - dismissed"}));
}

TEST(TrayServiceNotifications, FailedSetUpIsRetriedWithTheNextNotification) {
  TrayFixture f(TrayState{false, false, "Disconnected", "", true});
  // Both the first setup and the first show fail. Both are logged, and the service stays
  // uninitialized.
  f.notifier.failingSetups = 1;
  f.notifier.failShow = true;
  f.service->updateState(true, true, false, "", "Connected");
  EXPECT_FALSE(f.service->notificationsInitialized());
  EXPECT_EQ(f.log, (QStringList{"NOTIFICATION: VPN Connected - VPN connection established",
                                "Failed to initialize notifications: no notification service",
                                "Failed to show notification: refused"}));

  f.log.clear();
  f.notifier.failShow = false;
  // The next notification retries setup, which now succeeds: two setup calls in all.
  f.service->updateState(true, false, false, "", "Disconnected");
  EXPECT_TRUE(f.service->notificationsInitialized());
  EXPECT_EQ(f.notifier.setupCalls, 2);
  EXPECT_EQ(f.log, (QStringList{"NOTIFICATION: VPN Disconnected - VPN connection closed",
                                "Notifications initialized successfully",
                                "Notification shown: VPN Disconnected",
                                "Notification shown successfully"}));

  // Once set up, it is not set up again.
  f.service->updateState(true, true, false, "", "Connected");
  // After the successful setup, a further notification adds no setup call.
  EXPECT_EQ(f.notifier.setupCalls, 2);
  EXPECT_EQ(f.notifier.shown.size(), 2u);
}

TEST(TrayServiceClicks, RunTheActionOfTheKey) {
  struct Case {
    const char* name;
    bool isConnected;
    QString key;
    QStringList actions;
  } cases[] = {
      {"connect", false, "toggle_connection", {"connect"}},
      {"disconnect", true, "toggle_connection", {"disconnect"}},
      {"show window", false, "show_window", {"show_window"}},
      {"quit", true, "quit", {"quit"}},
      {"status is informative", false, "status", {}},
      {"site is informative", true, "site", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The opposite starting flag makes the update rebuild the menu, so the toggle carries the
    // label for c.isConnected.
    TrayFixture f(TrayState{!c.isConnected, false, "", "", true});
    f.service->updateState(true, c.isConnected, false, "home", c.isConnected ? "Connected" : "Disconnected");
    // Clears anything the update ran, so only the click is counted.
    f.actionsRun.clear();
    f.service->handleMenuItemClick(f.clicked(c.key));
    EXPECT_EQ(f.actionsRun, c.actions);
  }
}

// Showing also focuses the window, and quitting destroys it. When the window fails, each failure
// is logged under its own prefix and the task still completes.
TEST(TrayServiceWindow, ShowFocusAndQuitReportFailures) {
  TrayFixture f;
  async::waitFor(f.service->showWindow());
  async::waitFor(f.service->quitApp());
  EXPECT_EQ(f.window.calls, (std::vector<std::string>{"show", "focus", "destroy"}));
  EXPECT_TRUE(f.log.isEmpty());

  f.window.fail = true;
  async::waitFor(f.service->showWindow());
  async::waitFor(f.service->quitApp());
  EXPECT_EQ(f.log, (QStringList{"Failed to show window: no window", "Error during app quit: no window"}));
}

TEST(TrayServiceInitialize, SetsUpNotificationsIconAndMenuButNoToolTip) {
  TrayFixture f(TrayState{false, false, "Disconnected", "", false});
  // The menu follows the stored state, which has no config. No tooltip is sent.
  async::waitFor(f.service->initialize());
  EXPECT_EQ(f.tray.iconRequests, 1);
  ASSERT_EQ(f.tray.menus.size(), 1u);
  EXPECT_TRUE(f.tray.item("no_config"));
  EXPECT_TRUE(f.tray.toolTips.empty());
  EXPECT_EQ(f.log, (QStringList{"Notifications initialized successfully", "System tray initialized"}));
}

TEST(TrayServiceInitialize, FailingIconLeavesNoMenu) {
  TrayFixture f;
  f.tray.failIcon = true;
  // The icon failure stops initialization before any menu is sent, and it is logged twice: once by
  // the icon step and once by initialize.
  async::waitFor(f.service->initialize());
  EXPECT_TRUE(f.tray.menus.empty());
  EXPECT_EQ(f.log, (QStringList{"Notifications initialized successfully", "Failed to set tray icon: icon broken",
                                "Failed to initialize tray: icon broken"}));
}

TEST(TrayServiceInitialize, WaitsItsPauseWhileUpdatesGoAhead) {
  // initialize waits 300 ms before touching anything. An update during that wait reaches the tray
  // at once, and after the wait initialize sends a second menu that reflects the updated state.
  TrayFixture f(TrayState{false, false, "Disconnected", "", true}, TrayOptions{std::chrono::milliseconds(300)});
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    co_await f.service->initialize();
    done = true;
  };
  QCoro::Task<void> task = run();
  spinEventLoop(50);
  EXPECT_TRUE(f.tray.untouched());
  EXPECT_EQ(f.notifier.setupCalls, 0);

  // An update during the pause reaches the tray on its own.
  f.service->updateState(true, false, true, "", "Connecting");
  EXPECT_EQ(f.tray.menus.size(), 1u);
  EXPECT_EQ(f.tray.toolTips.size(), 1u);

  async::waitFor(std::move(task));
  EXPECT_TRUE(done);
  EXPECT_EQ(f.tray.menus.size(), 2u);
  EXPECT_EQ(f.tray.item("toggle_connection")->label, "Connecting...");
}

TEST(TrayServiceInitialize, ServiceGoneDuringThePauseIsNoFault) {
  auto f = std::make_unique<TrayFixture>(TrayState{}, TrayOptions{std::chrono::milliseconds(20)});
  // The returned task is dropped, and the service is destroyed before the 20 ms pause ends. The
  // tray must still be left untouched.
  f->service->initialize();
  FakeTrayIcon& tray = f->tray;
  f->service.reset();
  spinEventLoop(60);
  EXPECT_TRUE(tray.untouched());
}

TEST(TrayServiceFailures, IconAndMenuFailuresAreLoggedNotRaised) {
  TrayFixture f(TrayState{false, false, "Disconnected", "", true});
  f.tray.failIcon = true;
  f.tray.failMenu = true;
  // With the icon and menu both failing, the update logs three failures, sends no tooltip, and
  // does not throw.
  f.service->updateState(true, false, true, "", "Connecting");
  EXPECT_TRUE(f.tray.toolTips.empty());
  EXPECT_EQ(f.log, (QStringList{"Failed to set tray icon: icon broken", "Failed to update tray icon: icon broken",
                                "Failed to update tray menu: menu broken"}));
}

}  // namespace
