#include "desktop/main.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <stdexcept>

#include "desktop/local_only_network.h"
#include "net/http_exchange.h"
#include "services/config_service.h"
#include "start_options.h"

namespace app {

VpnHomePageState::Lifecycle lifecycleOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return VpnHomePageState::Lifecycle::Resumed;
    case Qt::ApplicationInactive:
      return VpnHomePageState::Lifecycle::Inactive;
    case Qt::ApplicationHidden:
      return VpnHomePageState::Lifecycle::Hidden;
    case Qt::ApplicationSuspended:
      break;
  }
  return VpnHomePageState::Lifecycle::Paused;
}

WindowOptions mainWindowOptions() {
  WindowOptions options;
  options.title = ConfigService::kAppName;
  options.size = QSize(450, 700);
  options.minimumSize = QSize(400, 400);
  // The UI paints every pixel. The window stays opaque: a translucent top-level window shows
  // garbage where no compositor runs.
  options.background = Qt::black;
  options.titleBar = true;
  options.skipTaskbar = false;
  return options;
}

Session::Session(Platform platform, HomePageTimings timings, TabTimings tabTimings) : platform_(platform) {
  if (&platform_.home.tray.window != &platform_.window) {
    throw std::invalid_argument("the home controller must work with the main window's facility");
  }
  controller_ = std::make_unique<VpnHomePageState>(platform_.home, std::move(timings));
  HomeConnection* connection = controller_->connection();
  tabStates_ = std::make_unique<TabStates>(
      TabFacilities{platform_.home.vpn, platform_.home.store, platform_.natsClients, platform_.ping,
                    platform_.home.clipboard, [connection] { connection->markReconnectNeeded(); }},
      tabTimings);
  TabStates::install(tabStates_.get());
}

Session::~Session() {
  // Requests still under way (the start-up's service probe, a status poll, a log fetch) end
  // first, while the code that awaits them still exists; otherwise it would wait for ever.
  net::abortExchanges();
  tabStates_.reset();
  // The controller tears down its subscriptions, timers, tray and service client in order.
  controller_.reset();
}

void Session::showWindow() {
  QtWindowControl& window = platform_.window;
  if (!window.attached()) return;
  window.show();
  window.focus();
}

void Session::mount(QObject* root) {
  VpnHomePageState* controller = controller_.get();
  platform_.window.setEventHandlers(WindowEvents{[controller] { controller->onWindowClose(); },
                                        [controller] { controller->onWindowMinimize(); }});
  platform_.window.setPreventClose(true);
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, controller,
                   [controller](Qt::ApplicationState state) { controller->didChangeAppLifecycleState(lifecycleOf(state)); });
  root->setProperty("controller", QVariant::fromValue(static_cast<QObject*>(controller)));
}

void Session::start() {
  if (started_) return;
  started_ = true;
  controller_->initState();
}

void Session::startAfterFirstFrame(QQuickWindow* window) {
  // Queued: frames are swapped on the render thread.
  QObject::connect(window, &QQuickWindow::frameSwapped, controller_.get(), [this] { start(); },
                   static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
  // A window that never draws (a desktop that keeps it off screen) must not hold the app back.
  QTimer::singleShot(kFirstFrameWait, controller_.get(), [this] { start(); });
}

bool main(const QStringList& args, const QString& executablePath, QQmlApplicationEngine& engine, Session& session) {
  const bool startHidden = start_options::startHidden(args);

  // Never fails outward: a failure prints its line and the start goes on.
  ConfigService::initializeLaunchAtStartup(session.platform_.home.launcher, executablePath);

  desktop::keepOffTheNetwork(engine);
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.load(QUrl(QStringLiteral("qrc:/Orlimo/MyApp.qml")));
  if (engine.rootObjects().isEmpty()) return false;
  QObject* root = engine.rootObjects().constFirst();
  auto* window = qobject_cast<QQuickWindow*>(root);
  if (!window) return false;

  session.window().attach(window);
  session.window().prepare(mainWindowOptions());
  session.mount(root);

  if (startHidden) {
    session.window().hide();
    session.start();
  } else {
    // The page shows its progress indicator at once; the controller's start-up (settings, the
    // service, the tray, the update check) follows the first frame instead of delaying it.
    session.startAfterFirstFrame(window);
    session.window().show();
    session.window().focus();
  }
  return true;
}

}  // namespace app
