#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <map>

#include "platform/desktop_notifier.h"

// Desktop notifications through the freedesktop notification service on the D-Bus session bus
// (org.freedesktop.Notifications), which every Linux desktop and notification daemon provides.
// A click on the notification is its "default" action.
class FreedesktopNotifier : public QObject, public DesktopNotifier {
  Q_OBJECT
 public:
  explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  QCoro::Task<void> setup(QString appName) override;
  QCoro::Task<void> show(DesktopNotification notification) override;

  // How many shown notifications still wait for their close signal.
  std::size_t openNotifications() const { return open_.size(); }

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onNotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QString appName_;
  bool bodyMarkup_ = false;
  // Notifications the service has accepted, by the service's id; only these are answered, so a
  // signal about another application's notification does nothing here.
  std::map<uint, DesktopNotification> open_;
};
