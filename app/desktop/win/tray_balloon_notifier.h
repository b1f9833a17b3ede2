#pragma once

#include <QObject>
#include <functional>

#include "desktop/qt_tray_icon.h"
#include "platform/desktop_notifier.h"

// Notifications on Windows: the tray icon's balloon, which Windows 10 and later show as a toast.
// Windows reports a click on the latest balloon only, and nothing when one is dismissed or expires;
// a balloon replaced by the next one counts as closed ("replaced").
class TrayBalloonNotifier : public QObject, public DesktopNotifier {
  Q_OBJECT
 public:
  explicit TrayBalloonNotifier(QtTrayIcon& tray, QObject* parent = nullptr);

  QCoro::Task<void> setup(QString appName) override;
  QCoro::Task<void> show(DesktopNotification notification) override;

 private:
  QtTrayIcon& tray_;
  std::function<void()> onClicked_;  // of the balloon on screen
  std::function<void(const QString&)> onClosed_;
};
