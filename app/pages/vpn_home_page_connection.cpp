// Connecting and disconnecting, the status as the service reports it and as its log shows it,
// and the two logs.
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "console.h"
#include "errors.h"
#include "pages/service_log.h"
#include "pages/vpn_home_page_state.h"
#include "services/config_service.h"
#include "services/vpn_service.h"
#include "error_text.h"

namespace {


// A status word of the service as shown: first letter in upper case; nothing reads as
// "Disconnected".
QString capitalized(const QString& text) {
  // "connecting" becomes "Connecting"; only the first character changes, so "CONNECTED" stays as
  // it is.
  return text.isEmpty() ? QStringLiteral("Disconnected") : text.left(1).toUpper() + text.mid(1);
}

bool isConnectedReport(const QString& report) {
  // A case-insensitive whole-word compare: "Connected" and "CONNECTED" count, "connected (relay)"
  // does not.
  return report.compare(QStringLiteral("connected"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void VpnHomePageState::markAttempt() {
  // The index and time mark where this attempt starts. logsSinceConnectAttempt reads from the
  // index, and hasHandshake and hasError weigh line times against the time.
  connectAttemptLogIndex_ = serviceLogs_.size();
  connectAttemptTime_ = QDateTime::currentDateTime();
}

QCoro::Task<void> VpnHomePageState::connectVpn() {
  // self becomes null if the object is destroyed while the coroutine is suspended; each resume
  // checks it before touching members.
  QPointer<VpnHomePageState> self(this);
  if (!configJson_) {
    showSnackBar(QStringLiteral("Please scan a config first"));
    co_return;
  }
  // After an error the service is stopped and given pauseBeforeRestart before the new connect; a
  // failing stop is only logged.
  if (statusText_ == QStringLiteral("Error")) {
    isConnecting_ = true;
    statusText_ = QStringLiteral("Connecting");
    emit changed();
    updateTray();
    addLog(QStringLiteral("Connecting from error state - stopping service first..."));
    try {
      co_await facilities_.vpn.disconnect();
    } catch (const std::exception& e) {
      if (self) addLog(QStringLiteral("Pre-connect stop failed (continuing): ") + errorText(e));
    }
    if (!self) co_return;
    co_await QCoro::sleepFor(timings_.pauseBeforeRestart);
    if (!self) co_return;
  }

  // Marked after that stop and pause, so the attempt's index and time start here.
  markAttempt();
  isConnecting_ = true;
  isDisconnecting_ = false;
  statusText_ = QStringLiteral("Connecting");
  reconnectNeeded_ = false;
  emit changed();
  updateTray();
  addLog(QStringLiteral("Starting VPN connection..."));

  try {
    const std::optional<QString> stored = ConfigService::loadSavedConfig(facilities_.store);
    if (!stored) throw ServiceFailure("Failed to load configuration from storage");
    addLog(QStringLiteral("Loaded latest configuration from storage"));
    // Arguments are named first: g++ 12 mishandles temporaries inside a co_await expression.
    LogCallback log = [self](const QString& line) {
      if (self) self->addLog(line);
    };
    QCoro::Task<QString> processing = config_manip::applyAllConfigProcessing(
        facilities_.store, facilities_.resolver, timings_.processing, *stored, selectedExitNode_, log);
    const QString processed = co_await std::move(processing);
    if (!self) co_return;
    co_await facilities_.vpn.connect(processed);
    if (!self) co_return;
    // Fetching the log right away gives checkConnectionStatus its first look at lines since the
    // attempt. The state stays Connecting until a handshake, an error or a status report settles
    // it.
    co_await getLogs();
    if (!self) co_return;
    addLog(QStringLiteral("VPN connection initiated, waiting for handshake..."));
  } catch (const std::exception& e) {
    // A failure in loading, processing or connecting ends the attempt in the Error state; the next
    // connectVpn handles that state by stopping the service first.
    if (!self) co_return;
    isConnected_ = false;
    isConnecting_ = false;
    statusText_ = QStringLiteral("Error");
    emit changed();
    addLog(QStringLiteral("Connection failed: ") + errorText(e));
    showSnackBar(QStringLiteral("Connection failed: ") + errorText(e));
    updateTray();
  }
}

QCoro::Task<void> VpnHomePageState::disconnectVpn() {
  QPointer<VpnHomePageState> self(this);
  // A disconnect is marked as an attempt too, moving the log index and time forward.
  markAttempt();
  isConnecting_ = true;
  // While isDisconnecting_ is set, applyStatus ignores "connected" reports and
  // checkConnectionStatus does nothing, until the service reports another word.
  isDisconnecting_ = true;
  statusText_ = QStringLiteral("Disconnecting");
  emit changed();
  updateTray();
  addLog(QStringLiteral("Stopping VPN connection..."));

  bool switchBackOn = false;
  // Auto-connect is switched off for the duration, and switchBackOn records it. If switching it
  // off fails, the disconnect goes ahead with auto-connect still on.
  if (autoConnect_) {
    try {
      co_await facilities_.vpn.setAutoConnect(false);
      if (!self) co_return;
      autoConnect_ = false;
      emit changed();
      addLog(QStringLiteral("Auto-connect temporarily disabled"));
      switchBackOn = true;
    } catch (const std::exception& e) {
      if (!self) co_return;
      addLog(QStringLiteral("Error disabling auto-connect: ") + errorText(e));
    }
  }

  try {
    co_await facilities_.vpn.disconnect();
    if (!self) co_return;
    isConnected_ = false;
    isConnecting_ = false;
    statusText_ = QStringLiteral("Disconnected");
    reconnectNeeded_ = false;
    emit changed();
    addLog(QStringLiteral("VPN disconnected successfully"));
    showSnackBar(QStringLiteral("Disconnected successfully!"));
    // Only after a successful disconnect, and only when auto-connect was switched off here, does a
    // detached task switch it back on after autoConnectReenableDelay.
    if (switchBackOn) detach(reenableAutoConnectLater());
  } catch (const std::exception& e) {
    if (!self) co_return;
    // On failure the connected state is left as it was; only the disconnecting flag is cleared, so
    // status reports apply again.
    isDisconnecting_ = false;
    addLog(QStringLiteral("Disconnect failed: ") + errorText(e));
    showSnackBar(QStringLiteral("Disconnect failed: ") + errorText(e));
  }
  // Reached after success and failure alike, unless the object was destroyed.
  isConnecting_ = false;
  emit changed();
  updateTray();
}

QCoro::Task<void> VpnHomePageState::reenableAutoConnectLater() {
  QPointer<VpnHomePageState> self(this);
  co_await QCoro::sleepFor(timings_.autoConnectReenableDelay);
  // Skipped when the config was cleared during the delay.
  if (!self || !configJson_) co_return;
  try {
    co_await facilities_.vpn.setAutoConnect(true);
    if (!self) co_return;
    autoConnect_ = true;
    emit changed();
    addLog(QStringLiteral("Auto-connect re-enabled"));
  } catch (const std::exception& e) {
    if (self) addLog(QStringLiteral("Error re-enabling auto-connect: ") + errorText(e));
  }
}

void VpnHomePageState::applyStatus(const QString& report) {
  // Traced: while disconnecting, only a report other than "connected" ends it, and its word is
  // shown. Otherwise, a report other than "connected" shows its word unless an attempt is under
  // way. A "connected" report shows Connected if already connected or if a handshake appears since
  // the attempt; otherwise it starts or continues Connecting.
  const QString shown = capitalized(report);
  const bool connectedReport = isConnectedReport(report);
  if (isDisconnecting_) {
    if (!connectedReport) {
      isDisconnecting_ = false;
      isConnected_ = false;
      isConnecting_ = false;
      statusText_ = shown;
    }
  } else if (!connectedReport) {
    if (isConnecting_) {
      // An attempt is under way: the service's word lags behind it (the 10 s poll reads
      // "disconnected" until the tunnel is up), so the attempt goes on until the log shows a
      // handshake or an error, a "connected" report comes, or the user stops it.
      statusText_ = QStringLiteral("Connecting");
    } else {
      isConnected_ = false;
      statusText_ = shown;
    }
  } else if (isConnected_ || hasRecentHandshake()) {
    isConnected_ = true;
    isConnecting_ = false;
    statusText_ = QStringLiteral("Connected");
  } else if (!isConnecting_) {
    isConnected_ = false;
    isConnecting_ = true;
    statusText_ = QStringLiteral("Connecting");
  } else {
    statusText_ = QStringLiteral("Connecting");
  }
  emit changed();
  // A log fetch follows every report; it runs detached and may change the state again through
  // checkConnectionStatus.
  detach(getLogs());
  updateTray();
}

QStringList VpnHomePageState::logsSinceConnectAttempt() {
  // An index of 120 against a log of 40 lines resets to 0, so all 40 lines are read as this
  // attempt's; an index equal to the size gives an empty list.
  if (serviceLogs_.size() < connectAttemptLogIndex_) connectAttemptLogIndex_ = 0;  // the log was cut or restarted
  return serviceLogs_.mid(connectAttemptLogIndex_);
}

bool VpnHomePageState::hasRecentHandshake() {
  // Uses the default window kAttemptWindow, as checkConnectionStatus does.
  return service_log::hasHandshake(logsSinceConnectAttempt(), connectAttemptTime_);
}

void VpnHomePageState::checkConnectionStatus() {
  // Nothing is judged while disconnecting or before any log is held, nor when no line follows the
  // attempt's index.
  if (isDisconnecting_ || serviceLogs_.isEmpty()) return;
  const QStringList lines = logsSinceConnectAttempt();
  if (lines.isEmpty()) return;
  // A handshake wins over an error in the same lines and sets Connected even with no attempt under
  // way; an error only ends an attempt.
  if (service_log::hasHandshake(lines, connectAttemptTime_)) {
    isConnected_ = true;
    isConnecting_ = false;
    statusText_ = QStringLiteral("Connected");
  } else if (isConnecting_ && service_log::hasError(lines, connectAttemptTime_)) {
    isConnected_ = false;
    isConnecting_ = false;
    statusText_ = QStringLiteral("Error");
  }
  // changed is emitted even when neither test matched.
  emit changed();
  updateTray();
}

QCoro::Task<void> VpnHomePageState::getLogs() {
  QPointer<VpnHomePageState> self(this);
  try {
    const QString text = co_await facilities_.vpn.getLogs();
    // An empty reply keeps the last log rather than clearing it.
    if (!self || text.isEmpty()) co_return;
    QStringList lines;
    // Blank and whitespace-only lines are dropped; the lines kept are not trimmed.
    for (const QString& line : text.split('\n')) {
      if (!line.trimmed().isEmpty()) lines.append(line);
    }
    // The status check runs only when the fetched lines differ from those held.
    if (lines != serviceLogs_) {
      serviceLogs_ = lines;
      emit changed();
      checkConnectionStatus();
    }
  } catch (const std::exception& e) {
    if (self) addLog(QStringLiteral("Error getting logs: ") + errorText(e));
  }
}

void VpnHomePageState::addLog(const QString& message) {
  console::printLine(message);
  appLogs_.append(service_log::appLogLine(QTime::currentTime(), message));
  // The oldest line is dropped once the log exceeds kMaxAppLogLines, so it holds at most that
  // many.
  if (appLogs_.size() > kMaxAppLogLines) appLogs_.removeFirst();
  emit changed();
}

QStringList VpnHomePageState::combinedLogs() const {
  // Merged afresh on each call, against today's date.
  return service_log::combinedLogs(serviceLogs_, appLogs_);
}

void VpnHomePageState::showSnackBar(const QString& text) {
  emit snackBar(text);
}

void VpnHomePageState::updateTray() {
  // Without a tray, nothing is updated.
  if (tray_) tray_->updateState(hasConfig(), isConnected_, isConnecting_, siteName_, statusText_);
}
