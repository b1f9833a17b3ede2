/*
 * Shows desktop notifications as balloons of a QtTrayIcon. Only the latest balloon's click and
 * close handlers are kept, and the tray's messageClicked signal calls that click handler.
 */
#include "desktop/win/tray_balloon_notifier.h"

#include <stdexcept>

namespace {

// Each balloon asks to stay on screen for 10,000 ms.
constexpr int kShownForMs = 10'000;

}  // namespace

TrayBalloonNotifier::TrayBalloonNotifier(QtTrayIcon& tray, QObject* parent) : QObject(parent), tray_(tray) {
  connect(&tray_.systemTrayIcon(), &QSystemTrayIcon::messageClicked, this, [this] {
    if (onClicked_) onClicked_();
  });
}

QCoro::Task<void> TrayBalloonNotifier::setup(QString) {
  // The app name is not used; setup only checks that the tray exists and can show messages.
  if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
    throw std::runtime_error("The notification area cannot show notifications");
  }
  co_return;
}

QCoro::Task<void> TrayBalloonNotifier::show(DesktopNotification notification) {
  // The earlier balloon's onClosed hears "replaced" before its handlers are overwritten; its click
  // handler is dropped without being called.
  if (onClosed_) onClosed_(QStringLiteral("replaced"));
  onClicked_ = std::move(notification.onClicked);
  onClosed_ = std::move(notification.onClosed);
  // The balloon's own sound is the system's; NoIcon keeps silent ones from adding the info chime.
  const auto icon = notification.silent ? QSystemTrayIcon::NoIcon : QSystemTrayIcon::Information;
  tray_.showMessage(notification.title, notification.body, icon, kShownForMs);
  if (notification.onShown) notification.onShown();
  co_return;
}
