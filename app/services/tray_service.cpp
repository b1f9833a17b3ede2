/*
 * Keeps a copy of the controller's display state and redraws the tray icon, tooltip and context
 * menu from it. initialize runs once after a pause and sets up notifications, then the icon, then
 * the menu. updateState compares each incoming field with the stored one, shows a notification
 * when isConnected flips, and redraws only if something changed. Menu clicks are mapped by item
 * key to the controller's callbacks. The coroutines hold a QPointer to detect destruction during
 * an await, and send caught exceptions to the log callback.
 */
#include "services/tray_service.h"

#include <QPointer>
#include <QUuid>
#include <exception>

#include "async/sleep.h"
#include "error_text.h"

namespace {

// Only the toggle, show-window and quit keys are acted on by handleMenuItemClick. Status, site and
// no-config items are display only.
const QString kStatusKey = QStringLiteral("status");
const QString kSiteKey = QStringLiteral("site");
const QString kToggleKey = QStringLiteral("toggle_connection");
const QString kNoConfigKey = QStringLiteral("no_config");
const QString kShowWindowKey = QStringLiteral("show_window");
const QString kQuitKey = QStringLiteral("quit");


TrayMenuItem item(const QString& key, const QString& label, bool enabled) {
  return TrayMenuItem{key, TrayMenuItem::Kind::Normal, label, enabled, 0};
}

}  // namespace

TrayService::TrayService(TrayFacilities facilities, TrayActions actions, TrayState initial, TrayOptions options,
                         QObject* parent)
    : QObject(parent),
      tray_(facilities.tray),
      notifier_(facilities.notifier),
      window_(facilities.window),
      options_(options),
      onConnect_(std::move(actions.onConnect)),
      onDisconnect_(std::move(actions.onDisconnect)),
      onShowWindow_(std::move(actions.onShowWindow)),
      onQuit_(std::move(actions.onQuit)),
      onLog_(std::move(actions.onLog)),
      isConnected_(initial.isConnected),
      isConnecting_(initial.isConnecting),
      statusText_(std::move(initial.statusText)),
      siteName_(std::move(initial.siteName)),
      hasConfig_(initial.hasConfig),
      isDisconnecting_(initial.isDisconnecting) {}

// Without a log callback, reports are dropped.
void TrayService::log(const QString& line) const {
  if (onLog_) onLog_(line);
}

// An empty callback is skipped, so unset controller actions do nothing.
void TrayService::run(const std::function<void()>& action) {
  if (action) action();
}

QCoro::Task<void> TrayService::initialize() {
  // The object may be destroyed during any await. self is checked before members are touched
  // again.
  QPointer<TrayService> self(this);
  co_await async::sleepFor(options_.initializeDelay);
  if (!self) co_return;
  try {
    // initializeNotifications logs and swallows its own failure, so the icon is still tried.
    // setTrayIcon rethrows, which skips the menu and the success line.
    co_await initializeNotifications();
    if (!self) co_return;
    co_await setTrayIcon();
    if (!self) co_return;
    co_await updateTrayMenu();
    if (!self) co_return;
    log(QStringLiteral("System tray initialized"));
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Failed to initialize tray: ") + errorText(e));
  }
}

void TrayService::updateState(bool hasConfig, bool isConnected, bool isConnecting, QString siteName, QString statusText,
                              bool isDisconnecting) {
  bool changed = false;
  if (isConnected != isConnected_) {
    isConnected_ = isConnected;
    // The body names the site known before this call; a site name arriving with the connection
    // shows in the tooltip and menu only.
    if (isConnected) {
      const QString body = siteName_.isEmpty() ? QStringLiteral("VPN connection established")
                                               : QStringLiteral("Connected to ") + siteName_;
      // The notification task is started and not awaited, so updateState goes on at once.
      showSimpleNotification(QStringLiteral("VPN Connected"), body);
    } else {
      showSimpleNotification(QStringLiteral("VPN Disconnected"), QStringLiteral("VPN connection closed"));
    }
    changed = true;
  }
  if (isConnecting != isConnecting_) {
    isConnecting_ = isConnecting;
    changed = true;
  }
  if (statusText != statusText_) {
    statusText_ = std::move(statusText);
    changed = true;
  }
  if (siteName != siteName_) {
    siteName_ = std::move(siteName);
    changed = true;
  }
  if (hasConfig != hasConfig_) {
    hasConfig_ = hasConfig;
    changed = true;
  }
  if (isDisconnecting != isDisconnecting_) {
    isDisconnecting_ = isDisconnecting;
    changed = true;
  }
  // An update that repeats the stored state causes no redraw and no notification.
  if (!changed) return;
  // Neither task is awaited. Icon and tooltip failures are logged by updateTrayIcon itself.
  updateTrayIcon();
  updateTrayMenu();
}

QString TrayService::toolTip() const {
  // The status follows the app name, and a non-empty site name follows in parentheses.
  QString text = QStringLiteral("Orlimo Doduz - ") + statusText_;
  if (!siteName_.isEmpty()) text += QStringLiteral(" (") + siteName_ + QStringLiteral(")");
  return text;
}

std::vector<TrayMenuItem> TrayService::menuItems() const {
  std::vector<TrayMenuItem> items;
  // Status and site lines are shown disabled: they inform and do nothing when clicked.
  items.push_back(item(kStatusKey, QStringLiteral("Status: ") + statusText_, false));
  if (!siteName_.isEmpty()) items.push_back(item(kSiteKey, QStringLiteral("Site: ") + siteName_, false));
  items.push_back(TrayMenuItem::separator());
  if (hasConfig_) {
    QString label;
    if (isConnecting_) {
      // A stop reads as one whether the tunnel was up or still being set up.
      label = isConnected_ || isDisconnecting_ ? QStringLiteral("Disconnecting...") : QStringLiteral("Connecting...");
    } else {
      label = isConnected_ ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
    }
    // Disabled while connecting or disconnecting, so no second action can start during a change.
    items.push_back(item(kToggleKey, label, !isConnecting_));
  } else {
    items.push_back(item(kNoConfigKey, QStringLiteral("No configuration loaded"), false));
  }
  items.push_back(TrayMenuItem::separator());
  items.push_back(item(kShowWindowKey, QStringLiteral("Show Window"), true));
  items.push_back(item(kQuitKey, QStringLiteral("Quit"), true));
  return items;
}

QCoro::Task<void> TrayService::updateTrayIcon() {
  QPointer<TrayService> self(this);
  try {
    co_await setTrayIcon();
    // The tooltip is set only after the icon. If setTrayIcon throws, the tooltip keeps its old
    // text and the failure is logged twice: once there and once below.
    if (!self) co_return;
    tray_.setToolTip(toolTip());
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Failed to update tray icon: ") + errorText(e));
  }
}

QCoro::Task<void> TrayService::updateTrayMenu() {
  try {
    // The whole menu is rebuilt from the current fields each time.
    tray_.setContextMenu(menuItems());
  } catch (const std::exception& e) {
    log(QStringLiteral("Failed to update tray menu: ") + errorText(e));
  }
  co_return;
}

void TrayService::handleMenuItemClick(const TrayMenuItem& item) {
  // The actions start their own work; a fault in one must not escape into the tray's event.
  try {
    if (item.key == kToggleKey) {
      // The choice uses isConnected_ at click time.
      run(isConnected_ ? onDisconnect_ : onConnect_);
    } else if (item.key == kShowWindowKey) {
      run(onShowWindow_);
    } else if (item.key == kQuitKey) {
      run(onQuit_);
    }
  } catch (const std::exception& e) {
    // Only std::exception is caught here. Any other thrown type leaves the handler.
    log(QStringLiteral("Failed to handle menu click: ") + errorText(e));
  }
}

QCoro::Task<void> TrayService::showWindow() {
  try {
    // If show throws, focus is not attempted.
    window_.show();
    window_.focus();
  } catch (const std::exception& e) {
    log(QStringLiteral("Failed to show window: ") + errorText(e));
  }
  co_return;
}

QCoro::Task<void> TrayService::quitApp() {
  try {
    // Only the window is destroyed here. The onQuit_ callback is a separate action.
    window_.destroy();
  } catch (const std::exception& e) {
    log(QStringLiteral("Error during app quit: ") + errorText(e));
  }
  co_return;
}

QCoro::Task<void> TrayService::setTrayIcon() {
  try {
    tray_.setIcon(kIconAsset);
  } catch (const std::exception& e) {
    log(QStringLiteral("Failed to set tray icon: ") + errorText(e));
    // Rethrown after logging, so initialize and updateTrayIcon stop at a failed icon.
    throw;
  }
  co_return;
}

QCoro::Task<void> TrayService::initializeNotifications() {
  // On a failed setup the flag stays false, so the next notification tries setup again.
  if (notificationsInitialized_) co_return;
  QPointer<TrayService> self(this);
  try {
    co_await notifier_.setup(kAppName);
    if (!self) co_return;
    // The flag is set only once setup has succeeded and the object still exists.
    notificationsInitialized_ = true;
    log(QStringLiteral("Notifications initialized successfully"));
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Failed to initialize notifications: ") + errorText(e));
  }
}

QCoro::Task<void> TrayService::showSimpleNotification(QString title, QString body) {
  QPointer<TrayService> self(this);
  // Logged before any setup, so the line appears even when notifications cannot be shown.
  log(QStringLiteral("NOTIFICATION: ") + title + QStringLiteral(" - ") + body);
  try {
    if (!notificationsInitialized_) {
      co_await initializeNotifications();
      if (!self) co_return;
    }
    DesktopNotification notification;
    // Each notification gets a fresh identifier.
    notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    notification.title = title;
    notification.body = body;
    notification.silent = false;
    // The notifier may call these after the tray is destroyed. Each callback therefore checks its
    // captured QPointer first.
    notification.onShown = [self, title] {
      if (self) self->log(QStringLiteral("Notification shown: ") + title);
    };
    notification.onClicked = [self, title] {
      if (!self) return;
      self->log(QStringLiteral("Notification clicked: ") + title);
      try {
        // A click on the notification opens the window through the controller's callback.
        run(self->onShowWindow_);
      } catch (const std::exception& e) {
        self->log(QStringLiteral("Failed to show window: ") + errorText(e));
      }
    };
    notification.onClosed = [self, title](const QString& reason) {
      if (self) self->log(QStringLiteral("Notification closed: ") + title + QStringLiteral(" - ") + reason);
    };
    co_await notifier_.show(std::move(notification));
    if (!self) co_return;
    log(QStringLiteral("Notification shown successfully"));
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Failed to show notification: ") + errorText(e));
  }
}
