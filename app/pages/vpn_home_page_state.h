#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "config_manip/pipeline.h"
#include "pages/home_configuration.h"
#include "pages/home_connection.h"
#include "pages/home_settings.h"
#include "pages/home_startup.h"
#include "pages/logs/home_logs.h"
#include "services/tray_service.h"
#include "services/version_service.h"

class Clipboard;
class FilePicker;
class HostResolver;
class LaunchAtStartup;
class QrScanNavigator;
class SettingsStore;
class VpnService;

// What the home controller works with; all must outlive it. The service client is the
// process's one (VpnServiceFactory): the controller uses it and leaves its end to its owner.
struct HomePageFacilities {
  VpnService& vpn;
  SettingsStore& store;
  LaunchAtStartup& launcher;
  FilePicker& filePicker;
  Clipboard& clipboard;
  QrScanNavigator& qrScan;
  HostResolver& resolver;
  TrayFacilities tray;
};

// The home controller's pauses and periods, with the values the app runs with; tests shorten them.
struct HomePageTimings {
  std::chrono::milliseconds logRefreshOnLogsTab{2'000};
  std::chrono::milliseconds logRefreshElsewhere{10'000};
  std::chrono::milliseconds autoConnectReenableDelay = kAutoConnectReenableDelay;
  // Before connecting again after the service was stopped from the error state, and between
  // the stop and the start of a reconnect.
  std::chrono::milliseconds pauseBeforeRestart{1'000};
  TrayOptions tray;
  config_manip::ProcessingSettings processing;
  // Where the update check looks; none: the installed assets and the server in the settings.
  std::optional<VersionService::CheckOptions> updateCheck;
  // Off where no update server is wanted (tests, benchmarks).
  bool checkForUpdates = true;
};

// The state behind the home page, for the life of the window. It owns its parts, each a small
// object with its own properties and change signals, and wires them together; it also owns the
// tray, the log refresh timer, and the reactions to the window, the tray icon and the
// application's lifecycle.
//
// What QML binds to (all objects are created and owned here, never by QML):
//   startup        HomeStartup: isInitialized, initError, showRepairPairing, busy;
//                  requestRetry(), requestRepair()
//   connection     HomeConnection: state (enum HomeConnection.State), statusText, isConnected,
//                  isConnecting, isDisconnecting, reconnectNeeded, busy; requestConnect(),
//                  requestDisconnect(), requestReconnect(), refreshLogs()
//   configuration  HomeConfiguration: configJson, hasConfig, siteName, busy;
//                  requestUploadConfigFile(), requestResyncFile(), requestResyncQR(),
//                  requestClearConfig(), requestCopyConfig()
//   settings       HomeSettings: useRelays, selectedExitNode, autoConnect, isAutoConnectBusy,
//                  autoStart, isAutoStartBusy; requestToggleUseRelays(bool),
//                  requestSaveExitNode(text), requestToggleAutoConnect(bool),
//                  requestToggleAutoStart(bool)
//   logs           HomeLogs: serviceLog, appLog, combinedLog (list models, the line as
//                  Qt::DisplayRole; rows mostly appended at the end and trimmed at the front,
//                  the merged log inserts a line out of time order in its place; a log that
//                  was cut or restarted resets its model)
//   tabIndex       the selected tab (read and write; selecting the selected tab does nothing)
//   showReconnectBanner
//   snackBar(text, ms) a transient message for the bottom of the window, shown for ms,
//                  one after another
//   onWindowClose(), onWindowMinimize(), didChangeAppLifecycleState(state)
class VpnHomePageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(HomeStartup* startup READ startup CONSTANT)
  Q_PROPERTY(HomeConnection* connection READ connection CONSTANT)
  Q_PROPERTY(HomeConfiguration* configuration READ configuration CONSTANT)
  Q_PROPERTY(HomeSettings* settings READ settings CONSTANT)
  Q_PROPERTY(HomeLogs* logs READ logs CONSTANT)
  Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)
  Q_PROPERTY(bool showReconnectBanner READ showReconnectBanner NOTIFY showReconnectBannerChanged)

 public:
  enum Tab { VpnTab = 0, DevicesTab = 1, LogsTab = 2, ConfigTab = 3 };
  // How long the controller's messages show: the standard message bar's time.
  static constexpr int kMessageMs = 4'000;
  Q_ENUM(Tab)
  enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };
  Q_ENUM(Lifecycle)

  VpnHomePageState(HomePageFacilities facilities, HomePageTimings timings = {}, QObject* parent = nullptr);
  ~VpnHomePageState() override;

  // Start-up: the service client, the tray, the update check. Call once.
  void initState();

  HomeStartup* startup() { return &startup_; }
  HomeConnection* connection() { return &connection_; }
  HomeConfiguration* configuration() { return &configuration_; }
  HomeSettings* settings() { return &settings_; }
  HomeLogs* logs() { return &logs_; }

  int tabIndex() const { return tabIndex_; }
  // Selecting a tab: reloads the stored document (the tabs may have changed it) and adapts the
  // log refresh period to it.
  void setTabIndex(int index);
  // The reconnect banner is shown above the tabs.
  bool showReconnectBanner() const { return showReconnectBanner_; }
  // The period of the log refresh timer; none while it is stopped.
  std::optional<std::chrono::milliseconds> logRefreshPeriod() const;

  Q_INVOKABLE void onWindowClose();
  Q_INVOKABLE void onWindowMinimize();
  Q_INVOKABLE void didChangeAppLifecycleState(Lifecycle state);

 signals:
  void tabIndexChanged();
  void showReconnectBannerChanged();
  void snackBar(const QString& text, int milliseconds);

 private:
  void onServiceReady();
  // Runs one start-up load; its failure is logged after errorContext.
  void loadOne(const QString& errorContext, const std::function<void()>& load);
  void initializeTray();
  QCoro::Task<void> quitFromTray();
  void startLogRefreshTimer();
  void stopLogRefreshTimer();
  QCoro::Task<void> checkForAppUpdate();
  void updateTray();
  void updateBanner();
  void detach(QCoro::Task<void> task);

  HomePageFacilities facilities_;
  HomePageTimings timings_;
  // The parts, in the order they depend on each other.
  HomeLogs logs_;
  HomeSettings settings_;
  HomeConnection connection_;
  HomeConfiguration configuration_;
  HomeStartup startup_;
  std::unique_ptr<TrayService> tray_;
  QTimer logRefreshTimer_;
  int tabIndex_ = VpnTab;
  bool showReconnectBanner_ = false;
};
