#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "config_manip/pipeline.h"
#include "services/tray_service.h"
#include "services/version_service.h"

class Clipboard;
class FilePicker;
class HostResolver;
class LaunchAtStartup;
class QrScanNavigator;
class SettingsStore;
class VpnService;

// What the home controller works with; all must outlive it.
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
  std::chrono::milliseconds autoConnectReenableDelay{10'000};
  // Before connecting again after the service was stopped from the error state, and between
  // the stop and the start of a reconnect.
  std::chrono::milliseconds pauseBeforeRestart{1'000};
  TrayOptions tray;
  config_manip::ProcessingSettings processing;
  // Where the update check looks; none: the installed assets and the server in the settings.
  std::optional<VersionService::CheckOptions> updateCheck;
  // The command-line companion runs the controller without a window and without the check.
  bool checkForUpdates = true;
};

// The state behind the home page: start-up and shutdown, the connection and its status as read
// from the service's log, the two logs, importing and resyncing the configuration document, and
// the settings the Config tab changes. Every change the screen shows emits changed(); transient
// messages for the bottom of the window come one by one through snackBar().
//
// Operations that wait are coroutines; each catches and reports its own failures unless its
// comment says otherwise. After every wait the object may be gone: they check before touching it.
class VpnHomePageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString configJson READ configJsonText NOTIFY changed)
  Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY changed)
  Q_PROPERTY(QString siteName READ siteName NOTIFY changed)
  Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
  Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
  Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QStringList serviceLogs READ serviceLogs NOTIFY changed)
  Q_PROPERTY(QStringList appLogs READ appLogs NOTIFY changed)
  Q_PROPERTY(QStringList combinedLogs READ combinedLogs NOTIFY changed)
  Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY changed)
  Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
  Q_PROPERTY(bool isAutoConnectBusy READ isAutoConnectBusy NOTIFY changed)
  Q_PROPERTY(bool autoStart READ autoStart NOTIFY changed)
  Q_PROPERTY(bool isAutoStartBusy READ isAutoStartBusy NOTIFY changed)
  Q_PROPERTY(QString selectedExitNode READ selectedExitNodeText NOTIFY changed)
  Q_PROPERTY(bool useRelays READ useRelays NOTIFY changed)
  Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY changed)
  Q_PROPERTY(QString initError READ initErrorText NOTIFY changed)
  Q_PROPERTY(bool showRepairPairing READ showRepairPairing NOTIFY changed)
  Q_PROPERTY(bool reconnectNeeded READ reconnectNeeded NOTIFY changed)
  Q_PROPERTY(bool showReconnectBanner READ showReconnectBanner NOTIFY changed)

 public:
  enum Tab { VpnTab = 0, DevicesTab = 1, LogsTab = 2, ConfigTab = 3 };
  enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };
  static constexpr int kMaxAppLogLines = 1000;

  VpnHomePageState(HomePageFacilities facilities, HomePageTimings timings = {}, QObject* parent = nullptr);
  ~VpnHomePageState() override;

  // Start-up: the service client, the tray, the update check. Call once.
  void initState();

  // ---- fields ----
  const std::optional<QString>& configJson() const { return configJson_; }
  QString configJsonText() const { return configJson_.value_or(QString()); }
  bool hasConfig() const { return configJson_.has_value(); }
  const QString& siteName() const { return siteName_; }
  bool isConnected() const { return isConnected_; }
  bool isConnecting() const { return isConnecting_; }
  bool isDisconnecting() const { return isDisconnecting_; }
  const QString& statusText() const { return statusText_; }
  const QStringList& serviceLogs() const { return serviceLogs_; }
  const QStringList& appLogs() const { return appLogs_; }
  QStringList combinedLogs() const;
  int tabIndex() const { return tabIndex_; }
  bool autoConnect() const { return autoConnect_; }
  bool isAutoConnectBusy() const { return isAutoConnectBusy_; }
  bool autoStart() const { return autoStart_; }
  bool isAutoStartBusy() const { return isAutoStartBusy_; }
  const std::optional<QString>& selectedExitNode() const { return selectedExitNode_; }
  QString selectedExitNodeText() const { return selectedExitNode_.value_or(QString()); }
  bool useRelays() const { return useRelays_; }
  bool isInitialized() const { return isInitialized_; }
  const std::optional<QString>& initError() const { return initError_; }
  QString initErrorText() const { return initError_.value_or(QString()); }
  bool showRepairPairing() const { return showRepairPairing_; }
  bool reconnectNeeded() const { return reconnectNeeded_; }
  // The reconnect banner is shown above the tabs.
  bool showReconnectBanner() const { return isInitialized_ && reconnectNeeded_ && (isConnected_ || isConnecting_); }
  // The period of the log refresh timer; none while it is stopped.
  std::optional<std::chrono::milliseconds> logRefreshPeriod() const;

  // ---- start-up, window and lifecycle ----
  QCoro::Task<void> retryInitialization();
  QCoro::Task<void> repairServicePairing();
  // Selecting a tab (the tab bar's change): reloads the stored document, adapts the log timer.
  void setTabIndex(int index);
  Q_INVOKABLE void onWindowClose();
  Q_INVOKABLE void onWindowMinimize();
  void didChangeAppLifecycleState(Lifecycle state);

  // ---- connect and disconnect ----
  QCoro::Task<void> connectVpn();
  QCoro::Task<void> disconnectVpn();
  void applyStatus(const QString& report);
  void checkConnectionStatus();
  QCoro::Task<void> getLogs();
  void addLog(const QString& message);

  // ---- configuration import ----
  // Stores the document (merging it into the stored one for a resync). Gives whether it was
  // stored; throws ConfigFormatError("Invalid config format: ...") for a text that is not one.
  QCoro::Task<bool> saveConfig(QString text, bool isResync = false);
  QCoro::Task<void> uploadConfigFile(bool isResync = false);
  QCoro::Task<void> resyncFile();
  // Throws what saveConfig throws.
  QCoro::Task<void> resyncQR();
  QCoro::Task<void> scanQRCode(bool isResync);
  QCoro::Task<void> clearConfig();
  Q_INVOKABLE void copyConfigToClipboard();

  // ---- settings ----
  // Both throw the settings store's errors.
  void toggleUseRelays(bool value);
  void saveExitNodeSetting(std::optional<QString> exitNode);
  QCoro::Task<void> toggleAutoConnect(bool value);
  QCoro::Task<void> toggleAutoStart(bool value);
  void markReconnectNeeded();
  QCoro::Task<void> reconnect();

  // ---- for the screens: start an operation without waiting ----
  Q_INVOKABLE void requestConnect();
  Q_INVOKABLE void requestDisconnect();
  Q_INVOKABLE void requestReconnect();
  Q_INVOKABLE void requestRetry();
  Q_INVOKABLE void requestRepair();
  Q_INVOKABLE void requestUploadConfigFile();
  Q_INVOKABLE void requestResyncFile();
  Q_INVOKABLE void requestResyncQR();
  Q_INVOKABLE void requestClearConfig();
  Q_INVOKABLE void requestRefreshLogs();
  Q_INVOKABLE void requestToggleAutoConnect(bool value);
  Q_INVOKABLE void requestToggleAutoStart(bool value);
  Q_INVOKABLE void requestToggleUseRelays(bool value);
  // An empty text means no exit node.
  Q_INVOKABLE void requestSaveExitNode(const QString& exitNode);

 signals:
  void changed();
  void snackBar(const QString& text);

 private:
  // start-up (vpn_home_page_startup.cpp)
  void runInitialization();
  QCoro::Task<void> runInitializationTask();
  QCoro::Task<void> initializeVpnService();
  void loadSavedConfig();
  QCoro::Task<void> loadSettings();
  QCoro::Task<void> loadAutoConnectSetting();
  void loadAutoStartSetting();
  void loadRelaySetting();
  void loadExitNodeSetting();
  void initializeTray();
  QCoro::Task<void> quitFromTray();
  void startLogRefreshTimer();
  void stopLogRefreshTimer();
  QCoro::Task<void> pollStatusOnly();
  QCoro::Task<void> checkForAppUpdate();

  // connection (vpn_home_page_connection.cpp)
  QStringList logsSinceConnectAttempt();
  bool hasRecentHandshake();
  void markAttempt();
  QCoro::Task<void> reenableAutoConnectLater();
  void showSnackBar(const QString& text);
  void updateTray();

  // Runs a task to its end without anyone waiting; a failure it lets through is logged.
  void detach(QCoro::Task<void> task);
  static QCoro::Task<void> runDetached(QCoro::Task<void> task, QPointer<VpnHomePageState> self);

  HomePageFacilities facilities_;
  HomePageTimings timings_;
  std::unique_ptr<TrayService> tray_;
  QTimer logRefreshTimer_;
  QMetaObject::Connection statusSubscription_;
  QMetaObject::Connection logSubscription_;

  std::optional<QString> configJson_;
  QString siteName_;
  bool isConnected_ = false;
  bool isConnecting_ = false;
  bool isDisconnecting_ = false;
  QString statusText_ = QStringLiteral("Disconnected");
  QStringList serviceLogs_;
  QStringList appLogs_;
  int tabIndex_ = VpnTab;
  bool autoConnect_ = false;
  bool isAutoConnectBusy_ = false;
  bool autoStart_ = false;
  bool isAutoStartBusy_ = false;
  std::optional<QString> selectedExitNode_;
  bool useRelays_ = true;
  bool isInitialized_ = false;
  std::optional<QString> initError_;
  bool showRepairPairing_ = false;
  bool reconnectNeeded_ = false;
  qsizetype connectAttemptLogIndex_ = 0;
  std::optional<QDateTime> connectAttemptTime_;
};
