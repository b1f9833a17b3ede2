// Start-up of the background service, retry and re-pairing.
#include "pages/home_startup.h"

#include <QPointer>

#include "console.h"
#include "error_text.h"
#include "pages/detached_task.h"
#include "pages/home_connection.h"
#include "pages/logs/home_logs.h"
#include "services/vpn_service.h"

HomeStartup::HomeStartup(VpnService& vpn, HomeLogs& logs, HomeConnection& connection, QObject* parent)
    : QObject(parent), vpn_(vpn), logs_(logs), connection_(connection) {}

HomeStartup::~HomeStartup() {
  unsubscribe();
}

void HomeStartup::unsubscribe() {
  QObject::disconnect(statusSubscription_);
  QObject::disconnect(logSubscription_);
}

void HomeStartup::setOutcome(bool initialized, std::optional<QString> error, bool repair) {
  if (initialized == isInitialized_ && error == initError_ && repair == showRepairPairing_) return;
  isInitialized_ = initialized;
  initError_ = std::move(error);
  showRepairPairing_ = repair;
  emit startupChanged();
}

void HomeStartup::changeRunning(int delta) {
  const bool before = busy();
  running_ += delta;
  if (before != busy()) emit busyChanged();
}

QCoro::Task<void> HomeStartup::runInitialization() {
  QPointer<HomeStartup> self(this);
  changeRunning(+1);
  try {
    co_await initializeVpnService();
    if (!self) co_return;
    if (vpn_.pairingRejected()) {
      setOutcome(false,
                 vpn_.pairingError().value_or(QStringLiteral("The background service rejected this app's pairing secret.")),
                 true);
    } else {
      emit serviceReady();
      setOutcome(true, std::nullopt, false);
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    logs_.addLog(QStringLiteral("Failed to initialize VPN service: ") + errorText(e));
    setOutcome(false, errorText(e), false);
  }
  changeRunning(-1);
}

QCoro::Task<void> HomeStartup::initializeVpnService() {
  QPointer<HomeStartup> self(this);
  unsubscribe();
  statusSubscription_ = QObject::connect(&vpn_, &VpnService::statusStream, this, [this](const QString& status) {
    console::printLine(QStringLiteral("Received apparent status is ") + status);
    connection_.applyStatus(status);
  });
  console::printLine(QStringLiteral("Initializing VPN service..."));
  co_await vpn_.initialize();
  if (!self) co_return;
  console::printLine(QStringLiteral("VPN service initialized."));
  co_await connection_.getLogs();
  if (!self) co_return;
  QObject::disconnect(logSubscription_);
  logSubscription_ = QObject::connect(&vpn_, &VpnService::logStream, this, [this](const QString& line) {
    logs_.addLog(line);
    connection_.checkConnectionStatus();
  });
}

QCoro::Task<void> HomeStartup::retryInitialization() {
  setOutcome(false, std::nullopt, false);
  co_await runInitialization();
}

QCoro::Task<void> HomeStartup::repairServicePairing() {
  QPointer<HomeStartup> self(this);
  changeRunning(+1);
  setOutcome(false, std::nullopt, false);
  try {
    co_await vpn_.repairServicePairing();
  } catch (const std::exception& e) {
    if (self) logs_.addLog(QStringLiteral("Service re-pair failed: ") + errorText(e));
  }
  if (!self) co_return;
  co_await runInitialization();
  if (self) changeRunning(-1);
}

void HomeStartup::requestRetry() {
  if (busy()) return;
  runDetached(retryInitialization(), this, [this](const QString& line) { logs_.addLog(line); });
}

void HomeStartup::requestRepair() {
  if (busy()) return;
  runDetached(repairServicePairing(), this, [this](const QString& line) { logs_.addLog(line); });
}
