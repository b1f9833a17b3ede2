// The home controller itself, and its start-up and shutdown: the service client, the settings, the tray, the
// log refresh timer, and the window and lifecycle events.
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "console.h"
#include "errors.h"
#include "pages/vpn_home_page_state.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "services/vpn_service.h"
#include "error_text.h"

VpnHomePageState::VpnHomePageState(HomePageFacilities facilities, HomePageTimings timings, QObject* parent)
    : QObject(parent), facilities_(facilities), timings_(std::move(timings)) {
  QObject::connect(&logRefreshTimer_, &QTimer::timeout, this, [this] {
    if (tabIndex_ == LogsTab) {
      detach(getLogs());
    } else {
      detach(pollStatusOnly());
    }
  });
}

VpnHomePageState::~VpnHomePageState() {
  // In this order: subscriptions, timer, tray listeners, then the service client.
  QObject::disconnect(statusSubscription_);
  QObject::disconnect(logSubscription_);
  stopLogRefreshTimer();
  facilities_.tray.tray.setEventHandlers({});
  facilities_.vpn.dispose();
}

void VpnHomePageState::initState() {
  runInitialization();
  initializeTray();
  facilities_.tray.tray.setEventHandlers(TrayIconEvents{
      [this] { detach(tray_->showWindow()); },
      [this] { facilities_.tray.tray.popUpContextMenu(); },
      [this](const TrayMenuItem& item) { tray_->handleMenuItemClick(item); },
  });
  if (timings_.checkForUpdates) detach(checkForAppUpdate());
}

void VpnHomePageState::runInitialization() {
  detach(runInitializationTask());
}

QCoro::Task<void> VpnHomePageState::runInitializationTask() {
  QPointer<VpnHomePageState> self(this);
  try {
    co_await initializeVpnService();
    if (!self) co_return;
    if (facilities_.vpn.pairingRejected()) {
      showRepairPairing_ = true;
      initError_ = facilities_.vpn.pairingError().value_or(
          QStringLiteral("The background service rejected this app's pairing secret."));
      emit changed();
      co_return;
    }
    startLogRefreshTimer();
    try {
      loadSavedConfig();
      detach(loadSettings());
      loadExitNodeSetting();
      loadRelaySetting();
    } catch (const std::exception& e) {
      // The service is ready: a settings store that cannot be read must not hide the tabs.
      addLog(QStringLiteral("Error loading settings: ") + errorText(e));
    }
    isInitialized_ = true;
    initError_.reset();
    emit changed();
  } catch (const std::exception& e) {
    if (!self) co_return;
    addLog(QStringLiteral("Failed to initialize VPN service: ") + errorText(e));
    initError_ = errorText(e);
    emit changed();
  }
}

QCoro::Task<void> VpnHomePageState::initializeVpnService() {
  QPointer<VpnHomePageState> self(this);
  QObject::disconnect(statusSubscription_);
  statusSubscription_ = QObject::connect(&facilities_.vpn, &VpnService::statusStream, this, [this](const QString& status) {
    console::printLine(QStringLiteral("Received apparent status is ") + status);
    applyStatus(status);
  });
  console::printLine(QStringLiteral("Initializing VPN service..."));
  co_await facilities_.vpn.initialize();
  if (!self) co_return;
  console::printLine(QStringLiteral("VPN service initialized."));
  co_await getLogs();
  if (!self) co_return;
  QObject::disconnect(logSubscription_);
  logSubscription_ = QObject::connect(&facilities_.vpn, &VpnService::logStream, this, [this](const QString& line) {
    addLog(line);
    checkConnectionStatus();
  });
}

QCoro::Task<void> VpnHomePageState::retryInitialization() {
  initError_.reset();
  showRepairPairing_ = false;
  emit changed();
  co_await runInitializationTask();
}

QCoro::Task<void> VpnHomePageState::repairServicePairing() {
  QPointer<VpnHomePageState> self(this);
  initError_.reset();
  showRepairPairing_ = false;
  emit changed();
  try {
    co_await facilities_.vpn.repairServicePairing();
  } catch (const std::exception& e) {
    if (self) addLog(QStringLiteral("Service re-pair failed: ") + errorText(e));
  }
  if (!self) co_return;
  co_await runInitializationTask();
}

void VpnHomePageState::loadSavedConfig() {
  const std::optional<QString> stored = ConfigService::loadSavedConfig(facilities_.store);
  if (!stored) return;
  configJson_ = *stored;
  siteName_ = ConfigService::parseSiteName(*stored);
  emit changed();
  addLog(QStringLiteral("Loaded saved configuration"));
  updateTray();
}

QCoro::Task<void> VpnHomePageState::loadSettings() {
  QPointer<VpnHomePageState> self(this);
  isAutoConnectBusy_ = true;
  isAutoStartBusy_ = true;
  emit changed();
  try {
    loadAutoStartSetting();  // synchronous: the store answers at once
    co_await loadAutoConnectSetting();
  } catch (const std::exception& e) {
    if (self) addLog(QStringLiteral("Error loading settings: ") + errorText(e));
  }
  if (!self) co_return;
  isAutoConnectBusy_ = false;
  isAutoStartBusy_ = false;
  emit changed();
}

QCoro::Task<void> VpnHomePageState::loadAutoConnectSetting() {
  QPointer<VpnHomePageState> self(this);
  try {
    bool current = co_await facilities_.vpn.getAutoConnect();
    if (!self) co_return;
    const std::optional<bool> intent = facilities_.store.readBool(settings_keys::kAutoConnectIntent);
    if (intent.value_or(false) && !current) {
      co_await facilities_.vpn.setAutoConnect(true);
      if (!self) co_return;
      current = true;
      addLog(QStringLiteral("Restored auto-connect setting after previous session"));
    }
    facilities_.store.writeBool(settings_keys::kAutoConnectIntent, current);
    autoConnect_ = current;
  } catch (const std::exception& e) {
    if (!self) co_return;
    addLog(QStringLiteral("Error loading auto-connect setting: ") + errorText(e));
    autoConnect_ = false;
  }
  emit changed();
}

void VpnHomePageState::loadAutoStartSetting() {
  try {
    autoStart_ = ConfigService::getAutoStartWithOS(facilities_.store);
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error loading auto-start setting: ") + errorText(e));
    autoStart_ = false;
  }
  emit changed();
}

void VpnHomePageState::loadRelaySetting() {
  useRelays_ = facilities_.store.readBool(settings_keys::kUseRelays).value_or(true);
  emit changed();
}

void VpnHomePageState::loadExitNodeSetting() {
  selectedExitNode_ = facilities_.store.readText(settings_keys::kSelectedExitNode);
  emit changed();
}

void VpnHomePageState::initializeTray() {
  TrayActions actions{
      [this] { detach(connectVpn()); },
      [this] { detach(disconnectVpn()); },
      [this] { detach(tray_->showWindow()); },
      [this] { detach(quitFromTray()); },
      [this](const QString& line) { addLog(line); },
  };
  TrayState initial{isConnected_, isConnecting_, statusText_, siteName_, hasConfig()};
  tray_ = std::make_unique<TrayService>(facilities_.tray, std::move(actions), std::move(initial), timings_.tray);
  detach(tray_->initialize());
}

QCoro::Task<void> VpnHomePageState::quitFromTray() {
  QPointer<VpnHomePageState> self(this);
  // A tunnel that is up is stopped; one still being set up is left to the service.
  if (isConnected_) co_await facilities_.vpn.disconnect();
  if (!self) co_return;
  co_await tray_->quitApp();
}

void VpnHomePageState::startLogRefreshTimer() {
  stopLogRefreshTimer();
  const auto period = tabIndex_ == LogsTab ? timings_.logRefreshOnLogsTab : timings_.logRefreshElsewhere;
  logRefreshTimer_.start(period);
}

void VpnHomePageState::stopLogRefreshTimer() {
  logRefreshTimer_.stop();
}

std::optional<std::chrono::milliseconds> VpnHomePageState::logRefreshPeriod() const {
  if (!logRefreshTimer_.isActive()) return std::nullopt;
  return std::chrono::milliseconds(logRefreshTimer_.interval());
}

QCoro::Task<void> VpnHomePageState::pollStatusOnly() {
  QPointer<VpnHomePageState> self(this);
  try {
    const QString status = co_await facilities_.vpn.getStatus();
    if (self) applyStatus(status);
  } catch (const std::exception&) {
    // The next poll or status report corrects the status.
  }
}

void VpnHomePageState::setTabIndex(int index) {
  const bool moved = index != tabIndex_;
  tabIndex_ = index;
  // The Devices and Config tabs may have changed the stored document.
  try {
    loadSavedConfig();
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error loading saved configuration: ") + errorText(e));
  }
  if (moved && isInitialized_) startLogRefreshTimer();
  emit changed();
}

void VpnHomePageState::onWindowClose() {
  facilities_.tray.window.hide();
}

void VpnHomePageState::onWindowMinimize() {
  facilities_.tray.window.hide();
}

void VpnHomePageState::didChangeAppLifecycleState(Lifecycle state) {
  if (state == Lifecycle::Resumed) {
    if (isInitialized_) startLogRefreshTimer();
  } else if (state == Lifecycle::Paused || state == Lifecycle::Detached) {
    stopLogRefreshTimer();
  }
}

QCoro::Task<void> VpnHomePageState::checkForAppUpdate() {
  QPointer<VpnHomePageState> self(this);
  try {
    const VersionService::CheckOptions options =
        timings_.updateCheck.value_or(VersionService::defaultCheckOptions(facilities_.store));
    const std::optional<QString> version = co_await VersionService::checkForUpdate(options);
    if (!self || !version) co_return;
    addLog(QStringLiteral("New version available: ") + *version);
    showSnackBar(QStringLiteral("New version available: ") + *version + QStringLiteral(". Please visit the website to download."));
  } catch (const std::exception&) {
    // The update check is a courtesy: its failures are not the user's concern.
  }
}

void VpnHomePageState::detach(QCoro::Task<void> task) {
  runDetached(std::move(task), QPointer<VpnHomePageState>(this));
}

QCoro::Task<void> VpnHomePageState::runDetached(QCoro::Task<void> task, QPointer<VpnHomePageState> self) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    if (self) self->addLog(QStringLiteral("Error: ") + errorText(e));
  }
}
