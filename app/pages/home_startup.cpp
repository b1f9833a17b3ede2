// Start-up of the background service, retry and re-pairing, and bringing a lost service back.
#include "pages/home_startup.h"

#include <QPointer>

#include "console.h"
#include "error_text.h"
#include "pages/detached_task.h"
#include "pages/home_connection.h"
#include "pages/logs/home_logs.h"
#include "text/printable.h"

namespace {

// Fallback text for when the service rejects the pairing but gives no pairingError of its own; it
// becomes the start-up error or the lost-service text.
const QString kPairingRejected = QStringLiteral("The background service rejected this app's pairing secret.");

}  // namespace

HomeStartup::HomeStartup(VpnService& vpn, HomeLogs& logs, HomeConnection& connection, QObject* parent)
    : QObject(parent), vpn_(vpn), logs_(logs), connection_(connection) {}

// Drops the status, reach and log stream connections before the object goes.
HomeStartup::~HomeStartup() {
  unsubscribe();
}

void HomeStartup::unsubscribe() {
  QObject::disconnect(statusSubscription_);
  QObject::disconnect(reachSubscription_);
  QObject::disconnect(logSubscription_);
}

void HomeStartup::log(const QString& line) {
  logs_.addLog(line);
}

// Emits startupChanged only when at least one of the three values differs, so setting the same
// outcome again sends no signal.
void HomeStartup::setOutcome(bool initialized, std::optional<QString> error, bool repair) {
  if (initialized == isInitialized_ && error == initError_ && repair == showRepairPairing_) return;
  isInitialized_ = initialized;
  initError_ = std::move(error);
  showRepairPairing_ = repair;
  emit startupChanged();
}

// running_ counts the runs in progress, and busyChanged fires only when busy() flips: 0 to 1
// emits, but 1 to 2 does not.
void HomeStartup::changeRunning(int delta) {
  const bool before = busy();
  running_ += delta;
  if (before != busy()) emit busyChanged();
}

// After each await the object may have been destroyed; the QPointer check then ends the coroutine
// without touching any member, which also skips the final changeRunning(-1).
QCoro::Task<void> HomeStartup::runInitialization() {
  QPointer<HomeStartup> self(this);
  changeRunning(+1);
  try {
    co_await initializeVpnService();
    if (!self) co_return;
    if (vpn_.pairingRejected()) {
      setOutcome(false, vpn_.pairingError().value_or(kPairingRejected), true);
    } else {
      // regainService emits serviceReady before isInitialized turns true, so the controller loads
      // the document and the settings before the tabs show.
      regainService();
      setOutcome(true, std::nullopt, false);
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    log(QStringLiteral("Failed to initialize VPN service: ") + errorText(e));
    setOutcome(false, errorText(e), false);
  }
  changeRunning(-1);
}

QCoro::Task<void> HomeStartup::initializeVpnService() {
  QPointer<HomeStartup> self(this);
  // Drops the earlier subscriptions first, so a retry or recovery does not leave duplicate
  // connections to the same streams.
  unsubscribe();
  statusSubscription_ = QObject::connect(&vpn_, &VpnService::statusStream, this, [this](const QString& status) {
    console::printLine(QStringLiteral("Received apparent status is ") + status);
    connection_.applyStatus(status);
  });
  reachSubscription_ = QObject::connect(&vpn_, &VpnService::reachStream, this, &HomeStartup::onReach);
  console::printLine(QStringLiteral("Initializing VPN service..."));
  co_await vpn_.initialize();
  if (!self) co_return;
  console::printLine(QStringLiteral("VPN service initialized."));
  co_await connection_.getLogs();
  if (!self) co_return;
  // The live log stream is connected only once the existing logs have been fetched, and the old
  // connection is dropped first so that only one stays.
  QObject::disconnect(logSubscription_);
  logSubscription_ = QObject::connect(&vpn_, &VpnService::logStream, this, [this](const QString& line) {
    log(line);
    connection_.checkConnectionStatus();
  });
}

QCoro::Task<void> HomeStartup::retryInitialization() {
  // Clears the previous outcome, so the error view goes away while the new attempt runs.
  setOutcome(false, std::nullopt, false);
  co_await runInitialization();
}

QCoro::Task<void> HomeStartup::repairServicePairing() {
  QPointer<HomeStartup> self(this);
  changeRunning(+1);
  setOutcome(false, std::nullopt, false);
  try {
    // A failed re-pair is only logged; the start-up check runs anyway and its outcome decides what
    // shows.
    co_await vpn_.repairServicePairing();
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Service re-pair failed: ") + errorText(e));
  }
  if (!self) co_return;
  // The nested run raises running_ to 2 and lowers it back to 1, so busy stays true until the
  // final changeRunning(-1).
  co_await runInitialization();
  if (self) changeRunning(-1);
}

// ---- a service lost while the tabs show ----

void HomeStartup::onReach(VpnService::Reach reach, const QString& explanation) {
  // Before the tabs show, and while a check runs, the check's own outcome decides.
  if (!isInitialized_ || busy()) return;
  // Answering while not lost needs nothing; answering after a loss brings the service back.
  if (reach == VpnService::Reach::answering) {
    if (serviceLost_) regainService();
    return;
  }
  // Any other reach counts as a loss; only pairedElsewhere offers the re-pair action.
  loseService(reach == VpnService::Reach::pairedElsewhere, explanation);
}

void HomeStartup::loseService(bool pairedElsewhere, const QString& text) {
  const QString shown = text::shownLine(text);  // may quote a request's error: controls shown, not obeyed
  // Computed before the fields are overwritten: logging and the signal happen only on a real
  // change, but the connection is told of the loss on every report.
  const bool changed = !serviceLost_ || serviceLostRepair_ != pairedElsewhere || serviceLostText_ != shown;
  serviceLost_ = true;
  serviceLostRepair_ = pairedElsewhere;
  serviceLostText_ = shown;
  if (changed) {
    log(QStringLiteral("Background service lost: ") + text);
    emit serviceLostChanged();
  }
  connection_.serviceLost(text);
}

void HomeStartup::regainService() {
  if (serviceLost_ || !recoveryError_.isEmpty()) {
    serviceLost_ = false;
    serviceLostRepair_ = false;
    serviceLostText_.clear();
    recoveryError_.clear();
    emit serviceLostChanged();
  }
  // The service may have been replaced meanwhile: the document and the settings are read again.
  emit serviceReady();
  runDetached(connection_.serviceRegained(), this, [this](const QString& line) { log(line); });
}

QCoro::Task<void> HomeStartup::recoverService() {
  QPointer<HomeStartup> self(this);
  // The raised running_ makes onReach ignore reach reports while the recovery runs.
  changeRunning(+1);
  if (!recoveryError_.isEmpty()) {
    recoveryError_.clear();
    emit serviceLostChanged();
  }
  // Re-pairs only when the loss was a pairing held elsewhere; a failure is logged and the check
  // still runs.
  if (serviceLostRepair_) {
    try {
      co_await vpn_.repairServicePairing();
    } catch (const std::exception& e) {
      if (self) log(QStringLiteral("Service re-pair failed: ") + errorText(e));
    }
    if (!self) co_return;
  }
  try {
    co_await initializeVpnService();
    if (!self) co_return;
    if (vpn_.pairingRejected()) {
      // A rejection that persists keeps the service lost, still with the re-pair action.
      loseService(true, vpn_.pairingError().value_or(kPairingRejected));
    } else {
      regainService();
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    log(QStringLiteral("Failed to initialize VPN service: ") + errorText(e));
    // serviceLost stays true, so the banner remains and shows why this try failed.
    recoveryError_ = errorText(e);
    emit serviceLostChanged();
  }
  changeRunning(-1);
}

void HomeStartup::requestRetry() {
  // Presses made while a start-up, retry or recovery runs are ignored.
  if (busy()) return;
  runDetached(retryInitialization(), this, [this](const QString& line) { log(line); });
}

void HomeStartup::requestRepair() {
  if (busy()) return;
  runDetached(repairServicePairing(), this, [this](const QString& line) { log(line); });
}

void HomeStartup::requestRecover() {
  if (busy() || !serviceLost_) return;
  runDetached(recoverService(), this, [this](const QString& line) { log(line); });
}
