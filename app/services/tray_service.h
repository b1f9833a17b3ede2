#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "platform/desktop_notifier.h"
#include "platform/tray_icon.h"
#include "platform/window_control.h"

// The home controller's callbacks that the tray runs.
struct TrayActions {
  std::function<void()> onConnect;
  std::function<void()> onDisconnect;
  std::function<void()> onShowWindow;
  std::function<void()> onQuit;
  std::function<void(const QString&)> onLog;
};

// The display state that the tray mirrors. isConnected is the tunnel being up: it stays true
// while a connected tunnel is being stopped, so that "VPN Disconnected" comes once it is down.
struct TrayState {
  bool isConnected = false;
  bool isConnecting = false;
  QString statusText;
  QString siteName;
  bool hasConfig = false;
  // A stop is under way (isConnecting is then true too).
  bool isDisconnecting = false;
};

struct TrayFacilities {
  TrayIcon& tray;
  DesktopNotifier& notifier;
  WindowControl& window;
};

// Pause before the tray's first set-up, so that the window and the tray host settle first.
inline constexpr std::chrono::milliseconds kTrayInitializeDelay{500};

struct TrayOptions {
  std::chrono::milliseconds initializeDelay = kTrayInitializeDelay;
};

// The tray icon, its tooltip and context menu, and the notifications on connect and disconnect.
// It mirrors the connection state the home controller hands it and takes no decisions: every
// action is one of the controller's callbacks, every report goes to the controller's app log.
// No operation throws.
class TrayService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kAppName = QStringLiteral("Orlimo Doduz");
  // The icon, relative to the app's asset folder.
  static inline const QString kIconAsset = QStringLiteral("images/tray.ico");

  // The facilities must outlive this object.
  TrayService(TrayFacilities facilities, TrayActions actions, TrayState initial, TrayOptions options = {},
              QObject* parent = nullptr);

  // Sets up notifications, the icon and the menu after the pause. Started once, not awaited.
  QCoro::Task<void> initialize();
  // Takes the controller's display state; on any change refreshes icon, tooltip and menu, and
  // a change of isConnected shows a notification.
  void updateState(bool hasConfig, bool isConnected, bool isConnecting, QString siteName, QString statusText,
                   bool isDisconnecting = false);
  QCoro::Task<void> updateTrayIcon();
  QCoro::Task<void> updateTrayMenu();
  // Runs the action of a clicked menu item, by its key.
  void handleMenuItemClick(const TrayMenuItem& item);
  QCoro::Task<void> showWindow();
  QCoro::Task<void> quitApp();

  // The menu and the tooltip as the current fields give them.
  std::vector<TrayMenuItem> menuItems() const;
  QString toolTip() const;

  bool isConnected() const { return isConnected_; }
  bool isConnecting() const { return isConnecting_; }
  bool isDisconnecting() const { return isDisconnecting_; }
  const QString& statusText() const { return statusText_; }
  const QString& siteName() const { return siteName_; }
  bool hasConfig() const { return hasConfig_; }
  bool notificationsInitialized() const { return notificationsInitialized_; }

 private:
  QCoro::Task<void> setTrayIcon();
  QCoro::Task<void> initializeNotifications();
  QCoro::Task<void> showSimpleNotification(QString title, QString body);
  void log(const QString& line) const;
  static void run(const std::function<void()>& action);

  TrayIcon& tray_;
  DesktopNotifier& notifier_;
  WindowControl& window_;
  TrayOptions options_;

  std::function<void()> onConnect_;
  std::function<void()> onDisconnect_;
  std::function<void()> onShowWindow_;
  std::function<void()> onQuit_;
  std::function<void(const QString&)> onLog_;
  bool isConnected_;
  bool isConnecting_;
  QString statusText_;
  QString siteName_;
  bool hasConfig_;
  bool isDisconnecting_;
  bool notificationsInitialized_ = false;
};
