// The home screen drawn from the home controller's fields: the start-up states, the header's
// "Clear Config", the reconnect banner, transient messages, the tab bar, keyboard use and the
// drawn effects, on an X server of the test's own. Screenshots land in <build>/screenshots.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include "support/event_wait.h"
#include "support/fake_home_controller.h"
#include "support/gui_test_main.h"
#include "support/qml_screen.h"

using namespace std::chrono_literals;

namespace {

enum class Startup { starting, failed, pairingRejected, ready };

// Sets the start-up fields for `state` and calls update() so that a screen already built on this
// controller also sees the change. Only ready sets isInitialized. Failed and pairingRejected each
// set their own non-empty initError, and every other state leaves it empty. Only pairingRejected
// sets showRepairPairing. For example, failed gives isInitialized false, the "not found" text and
// no repair button.
void enter(FakeHomeController& controller, Startup state) {
  controller.startup.isInitialized = state == Startup::ready;
  controller.startup.initError = state == Startup::failed            ? QStringLiteral("Service binary not found for linux-amd64")
                         : state == Startup::pairingRejected ? QStringLiteral("The background service rejected this app's pairing secret.")
                                                             : QString();
  controller.startup.showRepairPairing = state == Startup::pairingRejected;
  controller.update();
}

// Pink here means red above 200, green below 140 and blue above 150. The colour (230, 100, 180)
// counts as pink, while white (255, 255, 255) fails on green.
bool isPinkish(QColor c) { return c.red() > 200 && c.green() < 140 && c.blue() > 150; }

}  // namespace

// Each test gets a new controller. Tests either set its fields before building a QmlScreen, or
// change them afterwards and call update() and settle() before asking the screen.
class HomeScreen : public testing::Test {
 protected:
  FakeHomeController controller;
};

TEST_F(HomeScreen, EachStartupStateShowsItsBodyUnderTheTabBar) {
  struct Case {
    Startup state;
    const char* name;
    bool progress, error, repair, ready;
  };
  // Each row says which bodies show. Progress shows only while starting. The error view and Retry
  // show for failed and pairing-rejected. Repair shows only for pairing-rejected, and readyView
  // only for ready. The tab bar and title show in all four states.
  const Case cases[] = {
      {Startup::starting, "starting", true, false, false, false},
      {Startup::failed, "failed", false, true, false, false},
      {Startup::pairingRejected, "pairing-rejected", false, true, true, false},
      {Startup::ready, "ready", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a controller of its own, so the actions clicked in one case never appear in
    // the next case's expected list.
    FakeHomeController fresh;
    enter(fresh, c.state);
    QmlScreen screen(&fresh);
    EXPECT_TRUE(screen.shows("homeTabBar"));
    EXPECT_TRUE(screen.shows("titleDoduz"));
    EXPECT_EQ(screen.shows("startupProgress"), c.progress);
    EXPECT_EQ(screen.shows("startupErrorView"), c.error);
    EXPECT_EQ(screen.shows("retryButton"), c.error);
    EXPECT_EQ(screen.shows("repairButton"), c.repair);
    EXPECT_EQ(screen.shows("readyView"), c.ready);
    if (c.error) {
      // The error text shown must be exactly the initError that enter() set, so each error state
      // shows its own message.
      EXPECT_EQ(screen.find("startupErrorText")->property("text").toString(), fresh.startup.initError);
      // "Retry" is under the text, and "Re-pair Service" above "Retry".
      const QRectF text = screen.rectOf(screen.find("startupErrorText"));
      const QRectF retry = screen.rectOf(screen.find("retryButton"));
      EXPECT_GT(retry.top(), text.bottom());
      if (c.repair) {
        EXPECT_LT(screen.rectOf(screen.find("repairButton")).bottom(), retry.top());
      }
      // The clicks happen in this order, so pairing-rejected must record "retry" then "repair",
      // while failed records only "retry".
      screen.click(screen.find("retryButton"));
      if (c.repair) screen.click(screen.find("repairButton"));
      EXPECT_EQ(fresh.actions, c.repair ? QStringList({"retry", "repair"}) : QStringList({"retry"}));
    }
    screen.screenshot(QStringLiteral("home-") + c.name);
  }
}

TEST_F(HomeScreen, ClearConfigShowsOnlyWithADocumentAndClearsAtOnce) {
  enter(controller, Startup::ready);
  QmlScreen screen(&controller);
  // With hasConfig still false there is nothing to clear, so the header button is absent.
  EXPECT_FALSE(screen.shows("clearConfigButton"));
  controller.configuration.hasConfig = true;
  controller.update();
  // settle() lets the screen react to update() before the button is looked up. Without it the
  // button could still read as hidden.
  screen.settle();
  ASSERT_TRUE(screen.shows("clearConfigButton"));
  screen.click(screen.find("clearConfigButton"));
  // A single click records clearConfig straight away, with no confirming step in between.
  EXPECT_EQ(controller.actions, QStringList{"clearConfig"});
}

TEST_F(HomeScreen, TheReconnectBannerFollowsTheConnection) {
  struct Case {
    bool needed, connected, connecting;
    bool shown, enabled;
  };
  // Six rows cover the flag combinations. The banner shows only when a reconnect is needed and the
  // link is connected or connecting. Its button is enabled only when connected, so the row needed,
  // not connected, not connecting hides the banner.
  const Case cases[] = {
      {true, true, false, true, true},   {true, false, true, true, false},  {true, false, false, false, false},
      {false, true, false, false, false}, {false, false, true, false, false}, {false, false, false, false, false},
  };
  enter(controller, Startup::ready);
  QmlScreen screen(&controller);
  // All rows run on one screen in this order, so each row also checks that the banner switches
  // correctly from the previous row's state.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "needed " << c.needed << " connected " << c.connected << " connecting " << c.connecting);
    controller.connection.reconnectNeeded = c.needed;
    controller.connection.isConnected = c.connected;
    controller.connection.isConnecting = c.connecting;
    controller.update();
    screen.settle();
    EXPECT_EQ(screen.shows("reconnectBanner"), c.shown);
    if (c.shown) {
      EXPECT_EQ(screen.find("reconnectButton")->isEnabled(), c.enabled);
    }
  }
  // This returns to the shown-and-enabled row so that the screenshot and the click both use an
  // active button.
  controller.connection.reconnectNeeded = true;
  controller.connection.isConnected = true;
  controller.connection.isConnecting = false;
  controller.update();
  screen.settle();
  screen.screenshot("home-reconnect-banner");
  screen.click(screen.find("reconnectButton"));
  EXPECT_EQ(controller.actions, QStringList{"reconnect"});
}

TEST_F(HomeScreen, ALostServiceShowsTheBannerWithItsOneAction) {
  const QString pairing = QStringLiteral(
      "The Tessarine service is running but did not accept this app's credentials (it is paired with another user "
      "account, or its secret file is missing). Re-pair to take ownership of the service - this requires "
      "administrator privileges and will disconnect any other account using it.");
  struct Case {
    const char* name;
    QString text, detail;
    bool repair;
    const char* action;
  };
  // There are three banner cases: not running with no detail, not running with a failure detail,
  // and paired elsewhere. The button label is "Retry" or "Re-pair Service", yet a click records
  // "recover" in every case.
  const Case cases[] = {
      {"not-running", "The background service is not running", "", false, "Retry"},
      {"not-running-failed", "The background service is not running",
       "Exception: Failed to install service: no permission", false, "Retry"},
      {"paired-elsewhere", pairing, "", true, "Re-pair Service"},
  };
  enter(controller, Startup::ready);
  controller.configuration.hasConfig = true;
  // statusText "Error" with errorReason set puts the VPN tab in its own error state. The banner
  // must still sit above statusCard.
  controller.connection.statusText = "Error";
  QmlScreen screen(&controller);
  EXPECT_FALSE(screen.shows("serviceLostBanner"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Actions are cleared on each pass, so every click is checked on its own.
    controller.actions.clear();
    controller.startup.serviceLost = true;
    controller.startup.serviceLostText = c.text;
    controller.startup.recoveryError = c.detail;
    controller.startup.serviceLostRepair = c.repair;
    controller.connection.errorReason = c.text;
    controller.update();
    screen.settle();
    ASSERT_TRUE(screen.shows("serviceLostBanner"));
    EXPECT_EQ(screen.find("serviceLostText")->property("text").toString(), c.text);
    // The detail line shows only when recoveryError is non-empty.
    EXPECT_EQ(screen.shows("serviceLostDetail"), !c.detail.isEmpty());
    QQuickItem* action = screen.find("serviceLostAction");
    EXPECT_EQ(action->property("text").toString(), c.action);
    // The whole text fits in the window: the banner wraps it.
    EXPECT_LE(screen.rectOf(screen.find("serviceLostBanner")).right(), screen.window()->width());
    // The +1 lets the banner's bottom edge touch the card's top edge.
    EXPECT_LT(screen.rectOf(screen.find("serviceLostBanner")).bottom(),
              screen.rectOf(screen.find("statusCard")).top() + 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(action);
    ASSERT_NE(accessible, nullptr);
    // The accessible name must equal the visible label, so a screen reader announces the same
    // action the button shows.
    EXPECT_EQ(accessible->text(QAccessible::Name), c.action);
    screen.screenshot(QStringLiteral("home-service-lost-") + c.name);
    screen.click(action);
    EXPECT_EQ(controller.actions, QStringList{"recover"});
  }
  // While the check runs, the action waits.
  controller.startup.busy = true;
  controller.update();
  screen.settle();
  EXPECT_FALSE(screen.find("serviceLostAction")->isEnabled());
  controller.startup.serviceLost = false;
  controller.update();
  screen.settle();
  EXPECT_FALSE(screen.shows("serviceLostBanner"));
}

TEST_F(HomeScreen, TheVpnTabTellsWhyItIsInError) {
  enter(controller, Startup::ready);
  controller.configuration.hasConfig = true;
  controller.connection.statusText = "Error";
  controller.connection.errorReason = QStringLiteral(
      "The tunnel process ended unexpectedly: nebula exited with code 1 after it failed to load the PKI from the "
      "configuration document");
  controller.update();
  QmlScreen screen(&controller);
  ASSERT_TRUE(screen.shows("errorReason"));
  QQuickItem* reason = screen.find("errorReason");
  EXPECT_EQ(reason->property("text").toString(), controller.connection.errorReason);
  // One line, under the headline, cut short at the card's edge.
  EXPECT_TRUE(reason->property("truncated").toBool());
  EXPECT_EQ(reason->property("lineCount").toInt(), 1);
  EXPECT_GT(screen.rectOf(reason).top(), screen.rectOf(screen.find("statusHeadline")).bottom() - 1);
  screen.screenshot("home-error-reason");
  // The logs link asks for tab 2. tabSelections records each index the screen requests.
  screen.click(screen.find("errorLogsLink"));
  EXPECT_EQ(controller.tabSelections, QList<int>{2});

  // Only an error has a reason to show.
  controller.tabIndexValue = 0;
  emit controller.tabIndexChanged();
  controller.connection.statusText = "Disconnected";
  controller.update();
  screen.settle();
  EXPECT_FALSE(screen.shows("errorReason"));
  EXPECT_FALSE(screen.shows("errorLogsLink"));
}

TEST_F(HomeScreen, MessagesAppearOneAfterAnotherInOrder) {
  enter(controller, Startup::ready);
  QmlScreen screen(&controller);
  // Both messages are sent before either shows, so the host must queue the second one rather than
  // replace the first.
  emit controller.snackBar("first", 4000);
  emit controller.snackBar("second", 2500);
  QQuickItem* text = screen.find("snackBarText");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(waitUntil([&] { return screen.shows("snackBar") && text->property("text") == "first"; }));
  // currentDuration carries the time given with the message now showing, here 4000 ms.
  EXPECT_EQ(screen.find("snackBarHost")->property("currentDuration"), 4000);
  screen.settle();
  screen.screenshot("home-message");
  // Each stays its own time, then the next one follows.
  ASSERT_TRUE(waitUntil([&] { return text->property("text") == "second"; }, 60s));
  EXPECT_EQ(screen.find("snackBarHost")->property("currentDuration"), 2500);
  ASSERT_TRUE(waitUntil([&] { return !screen.shows("snackBar"); }, 60s));
}

TEST_F(HomeScreen, ATabSelectedDuringStartUpMovesTheBarNotTheBody) {
  enter(controller, Startup::starting);
  QmlScreen screen(&controller);
  // The devices tab is index 1. The bar marks it checked even though the body still shows start-up
  // progress.
  screen.click(screen.find("devicesTabButton"));
  EXPECT_EQ(controller.tabSelections, QList<int>{1});
  EXPECT_TRUE(screen.find("devicesTabButton")->property("checked").toBool());
  EXPECT_TRUE(screen.shows("startupProgress"));
  EXPECT_FALSE(screen.shows("readyView"));
  // Once ready, the body opens on the tab the bar shows.
  enter(controller, Startup::ready);
  screen.settle();
  // Once ready, the body's currentIndex takes the 1 chosen during start-up instead of opening on
  // tab 0.
  EXPECT_EQ(screen.find("tabContents")->property("currentIndex").toInt(), 1);
}

TEST_F(HomeScreen, ATabExistsOnlyWhileOnScreen) {
  enter(controller, Startup::ready);
  QmlScreen screen(&controller);
  // A slot's item property is non-null only while its tab's content exists.
  auto tabLoaded = [&](const char* slot) { return screen.find(slot)->property("item").value<QObject*>() != nullptr; };
  EXPECT_TRUE(tabLoaded("vpnTabSlot"));
  EXPECT_FALSE(tabLoaded("devicesTabSlot"));
  // A QPointer becomes null when its object is destroyed, which lets the test tell destruction
  // apart from the item merely being hidden.
  QPointer<QObject> firstVisit = screen.find("vpnTabSlot")->property("item").value<QObject*>();
  screen.click(screen.find("configTabButton"));
  // The config tab is index 3.
  EXPECT_EQ(controller.tabSelections, QList<int>{3});
  EXPECT_TRUE(waitUntil([&] { return tabLoaded("configTabSlot") && !tabLoaded("vpnTabSlot"); }));
  EXPECT_TRUE(waitUntil([&] { return firstVisit.isNull(); }));  // destroyed, not kept aside
  screen.click(screen.find("vpnTabButton"));
  ASSERT_TRUE(waitUntil([&] { return tabLoaded("vpnTabSlot") && !tabLoaded("configTabSlot"); }));
}

TEST_F(HomeScreen, TheKeyboardReachesEveryControl) {
  enter(controller, Startup::failed);
  controller.configuration.hasConfig = true;
  controller.update();
  QmlScreen screen(&controller);
  // Ctrl+1 ... Ctrl+4 select the tabs.
  screen.key(Qt::Key_3, Qt::ControlModifier);
  screen.key(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(controller.tabSelections, (QList<int>{2, 0}));

  // Tab walks through the header, the four tabs and the error view's button, in reading order.
  QStringList order;
  // There are six Tab presses, one per expected control. A press that leaves no item focused
  // records an empty name, which makes the comparison fail.
  for (int i = 0; i < 6; ++i) {
    screen.key(Qt::Key_Tab);
    QQuickItem* focused = screen.window()->activeFocusItem();
    order << (focused ? focused->objectName() : QString());
  }
  EXPECT_EQ(order, QStringList({"clearConfigButton", "vpnTabButton", "devicesTabButton", "logsTabButton",
                                "configTabButton", "retryButton"}));
  // Enter and Space activate what has the focus.
  screen.key(Qt::Key_Return);
  screen.key(Qt::Key_Space);
  EXPECT_EQ(controller.actions, QStringList({"retry", "retry"}));
  // Backtab moves the focus back to configTabButton, and Space then selects index 3.
  screen.key(Qt::Key_Backtab);
  screen.key(Qt::Key_Space);
  EXPECT_EQ(controller.tabSelections.last(), 3);
}

TEST_F(HomeScreen, EveryInteractiveItemHasAnAccessibleName) {
  // Pairing-rejected together with hasConfig makes all seven named controls exist at the same
  // time.
  enter(controller, Startup::pairingRejected);
  controller.configuration.hasConfig = true;
  controller.update();
  QmlScreen screen(&controller);
  for (const char* name : {"clearConfigButton", "vpnTabButton", "devicesTabButton", "logsTabButton", "configTabButton",
                           "repairButton", "retryButton"}) {
    SCOPED_TRACE(name);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(screen.find(name));
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
  }
}

TEST_F(HomeScreen, TheEffectsAreDrawn) {
  enter(controller, Startup::ready);
  controller.configuration.hasConfig = true;
  controller.connection.statusText = "Connected";
  controller.configuration.siteName = "10.42.0.1";
  controller.update();
  QmlScreen screen(&controller);
  // screenshot() also returns the frame, and the pixel checks below read from that image.
  const QImage frame = screen.screenshot("home-ready");

  // The selected tab shades from pink on its left to purple on its right.
  const QRectF tab = screen.rectOf(screen.find("vpnTabButton"));
  // The samples are taken 4 px inside each edge at the vertical centre, so they read the gradient
  // rather than the tab's border.
  const QColor left = screen.pixelAt(frame, {tab.left() + 4, tab.center().y()});
  const QColor right = screen.pixelAt(frame, {tab.right() - 4, tab.center().y()});
  EXPECT_GT(left.red(), right.red()) << left.name().toStdString() << " " << right.name().toStdString();
  EXPECT_LT(left.blue(), right.blue());
  EXPECT_GT(left.red(), 200);

  // "Doduz" is painted through the gradient: some of its pixels are pink, none plain white.
  const QRectF word = screen.rectOf(screen.find("titleDoduz"));
  int pink = 0, white = 0;
  // Every pixel of the word's rectangle is visited in 1 px steps. Pink and near-white are counted
  // separately.
  for (qreal x = word.left(); x < word.right(); x += 1) {
    for (qreal y = word.top(); y < word.bottom(); y += 1) {
      const QColor c = screen.pixelAt(frame, {x, y});
      if (isPinkish(c)) ++pink;
      if (c.red() > 245 && c.green() > 245 && c.blue() > 245) ++white;
    }
  }
  EXPECT_GT(pink, 10);
  EXPECT_EQ(white, 0);
  // "Orlimo " next to it is plain white.
  const QRectF first = screen.rectOf(screen.find("titleOrlimo"));
  bool anyWhite = false;
  // The scan stops at the first near-white pixel, since a single one is enough to pass.
  for (qreal x = first.left(); x < first.right() && !anyWhite; x += 1) {
    for (qreal y = first.top(); y < first.bottom() && !anyWhite; y += 1) {
      const QColor c = screen.pixelAt(frame, {x, y});
      anyWhite = c.red() > 245 && c.green() > 245 && c.blue() > 245;
    }
  }
  EXPECT_TRUE(anyWhite);
  // The backdrop glows pink near the top and is black at the bottom corners.
  EXPECT_GT(screen.pixelAt(frame, {225, 160}).red(), 30);
  EXPECT_LT(screen.pixelAt(frame, {2, 697}).red(), 10);
}

int main(int argc, char** argv) {
  // Every test in this file runs through runGuiTests with the arguments as given.
  return runGuiTests(argc, argv);
}
