// The home controller: its parts wired together, start-up and shutdown, the tray, the log refresh
// timer, and the window and lifecycle events.
#include "pages/vpn_home_page_state.h"

#include <QPointer>

#include "error_text.h"
#include "pages/detached_task.h"

// Members are built in declaration order: logs, settings, connection, configuration, startup, so
// each part receives references to parts already built. configuration_ is built after connection_,
// so the hasConfig lambda given to connection_ reads it only when called.
VpnHomePageState::VpnHomePageState(HomePageFacilities facilities, HomePageTimings timings, QObject* parent)
    : QObject(parent),
      facilities_(facilities),
      timings_(std::move(timings)),
      settings_(HomeSettingsFacilities{facilities_.vpn, facilities_.store, facilities_.launcher},
                timings_.autoConnectReenableDelay, logs_),
      connection_(HomeConnectionFacilities{facilities_.vpn, facilities_.store, facilities_.resolver},
                  HomeConnectionTimings{timings_.pauseBeforeRestart, timings_.processing}, logs_, settings_,
                  [this] { return configuration_.hasConfig(); }),
      configuration_(HomeConfigurationFacilities{facilities_.store, facilities_.filePicker, facilities_.clipboard,
                                                 facilities_.qrScan},
                     logs_, connection_, settings_),
      startup_(facilities_.vpn, logs_, connection_) {
  // Choices that only the next connect applies offer a reconnect while a tunnel is up.
  QObject::connect(&settings_, &HomeSettings::tunnelChoiceChanged, &connection_, &HomeConnection::markReconnectNeeded);
  // Storing a new document raises the reconnect flag, the same as a changed tunnel choice.
  QObject::connect(&configuration_, &HomeConfiguration::documentStored, &connection_,
                   &HomeConnection::markReconnectNeeded);

  // The tray is refreshed whenever the connection state or the stored document changes.
  QObject::connect(&connection_, &HomeConnection::stateChanged, this, &VpnHomePageState::updateTray);
  QObject::connect(&configuration_, &HomeConfiguration::documentChanged, this, &VpnHomePageState::updateTray);

  // The banner depends on three inputs (connection state, the reconnect flag and startup), so it
  // is recomputed on a change to any of them.
  QObject::connect(&connection_, &HomeConnection::stateChanged, this, &VpnHomePageState::updateBanner);
  QObject::connect(&connection_, &HomeConnection::reconnectNeededChanged, this, &VpnHomePageState::updateBanner);
  QObject::connect(&startup_, &HomeStartup::startupChanged, this, &VpnHomePageState::updateBanner);

  // The parts' messages all show for the standard time.
  const auto showMessage = [this](const QString& text) { emit snackBar(text, kMessageMs); };
  QObject::connect(&settings_, &HomeSettings::message, this, showMessage);
  QObject::connect(&connection_, &HomeConnection::message, this, showMessage);
  QObject::connect(&configuration_, &HomeConfiguration::message, this, showMessage);
  // Readiness of the service starts the refresh timer and the saved-value loads.
  QObject::connect(&startup_, &HomeStartup::serviceReady, this, &VpnHomePageState::onServiceReady);

  // One timer does two jobs, chosen at each tick: on the Logs tab it fetches logs, and on any
  // other tab it polls status. The period itself is fixed when the timer starts.
  QObject::connect(&logRefreshTimer_, &QTimer::timeout, this, [this] {
    if (tabIndex_ == LogsTab) {
      detach(connection_.getLogs());
    } else {
      detach(connection_.pollStatus());
    }
  });
}

// The tray handlers are cleared last, so the tray cannot call lambdas that capture this after
// destruction.
VpnHomePageState::~VpnHomePageState() {
  // The service client is not ours to dispose: a later page uses the same one.
  startup_.unsubscribe();
  stopLogRefreshTimer();
  facilities_.tray.tray.setEventHandlers({});
}

// Initialization is detached, so initState returns at once. The tray's event handlers are
// installed after initializeTray has created tray_, which their lambdas use.
void VpnHomePageState::initState() {
  detach(startup_.runInitialization());
  initializeTray();
  facilities_.tray.tray.setEventHandlers(TrayIconEvents{
      [this] { detach(tray_->showWindow()); },
      [this] { facilities_.tray.tray.popUpContextMenu(); },
      [this](const TrayMenuItem& item) { tray_->handleMenuItemClick(item); },
  });
  // With checkForUpdates off (tests, benchmarks), no update request is made.
  if (timings_.checkForUpdates) detach(checkForAppUpdate());
}

void VpnHomePageState::onServiceReady() {
  startLogRefreshTimer();
  // The four loads stand alone: a value that cannot be read is logged, keeps its default, and
  // holds up neither the others nor the tabs.
  loadOne(QStringLiteral("Error loading saved configuration: "), [this] { configuration_.loadSavedConfig(); });
  // Only the settings load is a coroutine. Its failure is logged by detach, not by loadOne.
  detach(settings_.loadSettings());
  loadOne(QStringLiteral("Error loading exit node setting: "), [this] { settings_.loadExitNodeSetting(); });
  loadOne(QStringLiteral("Error loading relay setting: "), [this] { settings_.loadRelaySetting(); });
}

// The failure of one load is logged with its context prefix and does not stop the loads after it.
void VpnHomePageState::loadOne(const QString& errorContext, const std::function<void()>& load) {
  try {
    load();
  } catch (const std::exception& e) {
    logs_.addLog(errorContext + errorText(e));
  }
}

void VpnHomePageState::initializeTray() {
  TrayActions actions{
      [this] { connection_.requestConnect(); },
      [this] { connection_.requestDisconnect(); },
      [this] { detach(tray_->showWindow()); },
      [this] { detach(quitFromTray()); },
      [this](const QString& line) { logs_.addLog(line); },
  };
  // The tray starts from a snapshot of the current state and later gets updates through
  // updateTray.
  TrayState initial{connection_.isTunnelUp(), connection_.isConnecting(), connection_.statusText(),
                    configuration_.siteName(), configuration_.hasConfig(),
                    connection_.state() == HomeConnection::State::Disconnecting};
  // A second call replaces the previous TrayService.
  tray_ = std::make_unique<TrayService>(facilities_.tray, std::move(actions), std::move(initial), timings_.tray);
  detach(tray_->initialize());
}

// The tunnel is stopped before the app quits. If the object is destroyed while stopping, quitApp
// is not called.
QCoro::Task<void> VpnHomePageState::quitFromTray() {
  QPointer<VpnHomePageState> self(this);
  co_await connection_.stopForQuit();
  if (!self) co_return;
  co_await tray_->quitApp();
}

// updateTray can be signalled before initState has created tray_, hence the null check.
void VpnHomePageState::updateTray() {
  if (tray_) {
    // The tray announces the tunnel: up until a stop of it has completed.
    tray_->updateState(configuration_.hasConfig(), connection_.isTunnelUp(), connection_.isConnecting(),
                       configuration_.siteName(), connection_.statusText(),
                       connection_.state() == HomeConnection::State::Disconnecting);
  }
}

// For example, with the reconnect flag set but the tunnel down, show is false. The signal is
// emitted only when the value actually flips.
void VpnHomePageState::updateBanner() {
  const bool show = startup_.isInitialized() && connection_.reconnectNeeded() &&
                    (connection_.isConnected() || connection_.isConnecting());
  if (show == showReconnectBanner_) return;
  showReconnectBanner_ = show;
  emit showReconnectBannerChanged();
}

// Restarting picks the period for the current tab: by default 2,000 ms on the Logs tab and 10,000
// ms elsewhere.
void VpnHomePageState::startLogRefreshTimer() {
  stopLogRefreshTimer();
  const auto period = tabIndex_ == LogsTab ? timings_.logRefreshOnLogsTab : timings_.logRefreshElsewhere;
  logRefreshTimer_.start(period);
}

void VpnHomePageState::stopLogRefreshTimer() {
  logRefreshTimer_.stop();
}

// Reports nothing while the timer is stopped, such as before readiness or while the app is paused.
std::optional<std::chrono::milliseconds> VpnHomePageState::logRefreshPeriod() const {
  if (!logRefreshTimer_.isActive()) return std::nullopt;
  return std::chrono::milliseconds(logRefreshTimer_.interval());
}

// Selecting the tab already selected returns early, with no reload and no signal. A failed reload
// is logged and the tab still changes. The timer restarts only after startup is initialized, so
// switching tabs early never starts polling.
void VpnHomePageState::setTabIndex(int index) {
  if (index == tabIndex_) return;
  tabIndex_ = index;
  // The Devices and Config tabs may have changed the stored document.
  try {
    configuration_.loadSavedConfig();
  } catch (const std::exception& e) {
    logs_.addLog(QStringLiteral("Error loading saved configuration: ") + errorText(e));
  }
  if (startup_.isInitialized()) startLogRefreshTimer();
  emit tabIndexChanged();
}

// Closing only hides the window. The app stays reachable from the tray, and quitting goes through
// quitFromTray.
void VpnHomePageState::onWindowClose() {
  facilities_.tray.window.hide();
}

void VpnHomePageState::onWindowMinimize() {
  facilities_.tray.window.hide();
}

// Inactive and Hidden leave the timer as it is. Only Paused and Detached stop it.
void VpnHomePageState::didChangeAppLifecycleState(Lifecycle state) {
  if (state == Lifecycle::Resumed) {
    if (startup_.isInitialized()) startLogRefreshTimer();
  } else if (state == Lifecycle::Paused || state == Lifecycle::Detached) {
    stopLogRefreshTimer();
  }
}

// The argument to value_or is evaluated eagerly, so defaultCheckOptions runs even when updateCheck
// is set. An empty result means no newer version and shows nothing.
QCoro::Task<void> VpnHomePageState::checkForAppUpdate() {
  QPointer<VpnHomePageState> self(this);
  try {
    const VersionService::CheckOptions options =
        timings_.updateCheck.value_or(VersionService::defaultCheckOptions(facilities_.store));
    const std::optional<QString> version = co_await VersionService::checkForUpdate(options);
    if (!self || !version) co_return;
    logs_.addLog(QStringLiteral("New version available: ") + *version);
    emit snackBar(QStringLiteral("New version available: ") + *version + QStringLiteral(". Please visit the website to download."),
                  kMessageMs);
  } catch (const std::exception&) {
    // The update check is a courtesy: its failures are not the user's concern.
  }
}

void VpnHomePageState::detach(QCoro::Task<void> task) {
  runDetached(std::move(task), this, [this](const QString& line) { logs_.addLog(line); });
}
