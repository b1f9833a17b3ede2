#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// A desktop notification with the handlers of what happens to it afterwards. Handlers run on the
// event loop and may be empty.
struct DesktopNotification {
  QString identifier;  // unique per notification
  QString title;
  QString body;
  bool silent = false;
  std::function<void()> onShown;
  std::function<void()> onClicked;
  // The reason as the notification service reports it, e.g. "expired" or "dismissed".
  std::function<void(const QString& reason)> onClosed;
};

// The desktop's notification facility. Both operations throw std::runtime_error on failure.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Prepares the facility for the application `appName`; may be called again after a failure.
  virtual QCoro::Task<void> setup(QString appName) = 0;
  // Shows the notification; completes once the notification service has accepted it.
  virtual QCoro::Task<void> show(DesktopNotification notification) = 0;
};
