#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include "pages/vpn_home_page_state.h"
#include "platform/nats_client.h"
#include "widgets/tab_states.h"
#include "desktop/qt_window_control.h"

class QQmlApplicationEngine;
class QQuickWindow;

// The app module's entry: what the program hands over, and the window with the home page.
namespace app {

// The facility implementations the program picked for this platform; they outlive the session.
// `home` is what the home controller works with; its window facility (home.tray.window) is
// `window`, the main window's, which the app entry prepares and shows.
struct Platform {
  HomePageFacilities home;
  QtWindowControl& window;
  IcmpPingFactory& ping;
  NatsClientFactory natsClients;
};

// Qt's application states as the home controller's lifecycle knows them: active is resumed,
// suspended is paused.
VpnHomePageState::Lifecycle lifecycleOf(Qt::ApplicationState state);

// The main window's preparation at every start.
WindowOptions mainWindowOptions();

// What lives as long as the window: the home controller and the tabs' states. Create it before
// the QML engine, so that it is destroyed after it: the page's bindings read the controller until
// the engine is gone.
class Session {
 public:
  explicit Session(Platform platform, HomePageTimings timings = {}, TabTimings tabTimings = {});
  ~Session();

  VpnHomePageState& controller() { return *controller_; }
  QtWindowControl& window() { return platform_.window; }
  // A later start asked for the window: shown (restored when minimised), raised and activated.
  // Before the window exists nothing happens.
  void showWindow();

 private:
  friend bool main(const QStringList&, const QString&, QQmlApplicationEngine&, Session&);
  // How long a shown window may take to draw before the controller starts anyway.
  static constexpr std::chrono::milliseconds kFirstFrameWait{2'000};

  // Gives the page its controller and the controller the window's events.
  void mount(QObject* root);
  // The controller's start-up, once.
  void start();
  void startAfterFirstFrame(QQuickWindow* window);

  Platform platform_;
  std::unique_ptr<VpnHomePageState> controller_;
  // What the VPN and Devices tabs make their states from.
  std::unique_ptr<TabStates> tabStates_;
  bool started_ = false;
};

// The app entry: reads "--hidden" from `args` (the command line without the program), sets up
// launching at logon for `executablePath`, loads MyApp from the QML module into `engine`, prepares
// the window and gives the page its controller, then shows and focuses the window (the controller
// starts once the first frame is drawn), or keeps it hidden (the controller starts at once).
// False when the UI cannot be loaded. Needs a QApplication (the tray needs Widgets).
bool main(const QStringList& args, const QString& executablePath, QQmlApplicationEngine& engine, Session& session);

}  // namespace app
