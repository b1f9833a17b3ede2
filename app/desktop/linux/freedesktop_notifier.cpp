#include "desktop/linux/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QVariantMap>
#include <qcoro/qcorodbus.h>
#include <stdexcept>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
constexpr int kCallTimeoutMs = 10000;
// A service that never sends the close signal (one that was restarted, say) must not make the
// table grow without end.
constexpr std::size_t kMaxOpenNotifications = 64;

QString closeReasonText(uint reason) {
  switch (reason) {
    case 1: return QStringLiteral("expired");
    case 2: return QStringLiteral("dismissed");
    case 3: return QStringLiteral("closed");
    default: return QStringLiteral("undefined");
  }
}

void throwIfError(const QDBusMessage& reply, const char* what) {
  if (reply.type() == QDBusMessage::ErrorMessage) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(QLatin1String(what), reply.errorMessage()).toStdString());
  }
}

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  if (bus_.isConnected()) {
    // Naming the service makes the bus deliver only the signals that the service's owner sends.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
  }
}

QCoro::Task<void> FreedesktopNotifier::setup(QString appName) {
  // Kept even when the service is missing now: a later notification may still reach one.
  appName_ = appName;
  if (!bus_.isConnected()) {
    throw std::runtime_error(
        QStringLiteral("no D-Bus session bus: %1").arg(bus_.lastError().message()).toStdString());
  }
  QPointer<FreedesktopNotifier> self(this);
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  const QDBusPendingCall pending = bus_.asyncCall(call, kCallTimeoutMs);
  const QDBusMessage reply = co_await pending;
  if (!self) co_return;
  throwIfError(reply, "the notification service is not available");
  const QStringList capabilities = reply.arguments().value(0).toStringList();
  // A service that shows links reads the body as markup too, whether it says so or not.
  bodyMarkup_ = capabilities.contains(QStringLiteral("body-markup")) ||
                capabilities.contains(QStringLiteral("body-hyperlinks"));
}

QCoro::Task<void> FreedesktopNotifier::show(DesktopNotification notification) {
  if (!bus_.isConnected()) throw std::runtime_error("no D-Bus session bus");
  QPointer<FreedesktopNotifier> self(this);
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
  hints.insert(QStringLiteral("suppress-sound"), notification.silent);
  // The body can carry names from outside (a site name); a service that reads markup must see
  // them as text.
  const QString body = bodyMarkup_ ? notification.body.toHtmlEscaped() : notification.body;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  call << appName_ << uint(0) << QString() << notification.title << body
       << QStringList{kDefaultAction, QStringLiteral("Show")} << hints << int(-1);
  const QDBusPendingCall pending = bus_.asyncCall(call, kCallTimeoutMs);
  const QDBusMessage reply = co_await pending;
  throwIfError(reply, "the notification service refused the notification");
  bool ok = false;
  const uint id = reply.arguments().value(0).toUInt(&ok);
  if (!ok) throw std::runtime_error("the notification service gave no notification id");
  if (!self) co_return;
  if (open_.size() >= kMaxOpenNotifications) open_.erase(open_.begin());
  auto onShown = notification.onShown;
  open_.insert_or_assign(id, std::move(notification));
  if (onShown) onShown();
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& actionKey) {
  const auto it = open_.find(id);
  if (it == open_.end() || actionKey != kDefaultAction) return;
  auto onClicked = it->second.onClicked;
  if (onClicked) onClicked();
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint reason) {
  const auto it = open_.find(id);
  if (it == open_.end()) return;
  auto onClosed = std::move(it->second.onClosed);
  open_.erase(it);
  if (onClosed) onClosed(closeReasonText(reason));
}
