/*
 * Drives the VPN tab's Connect/Disconnect button and a repeating reachability check of the server
 * through the tunnel. The connected, connecting and config inputs pushed from QML, together with
 * the application's lifecycle state, decide whether a QTimer runs. Each tick starts runPingCycle,
 * a coroutine that takes the server address from the config document, awaits the ping scheduler
 * and stores a status and latency that serverStatusText turns into text. connectionRound_ and a
 * QPointer let a check that finishes after a disconnect, or after the object is gone, drop its
 * result.
 */
#include "widgets/vpn_tab_state.h"

#include <QGuiApplication>
#include <QPointer>

#include "document/document.h"
#include "services/tessarine_service.h"
#include "widgets/ping_scheduler.h"

VpnTabState::VpnTabState(IcmpPingFactory& ping, VpnTabInputs inputs, VpnTabTimings timings, QObject* parent)
    : QObject(parent),
      scheduler_(PingScheduler::create(ping, 1)),
      timings_(timings),
      isConnected_(inputs.isConnected),
      isConnecting_(inputs.isConnecting),
      configJson_(std::move(inputs.configJson)) {
  serverPingTimer_.setInterval(timings_.serverCheckPeriod);
  // The returned Task is discarded; the cycle carries on by itself after its co_await resumes.
  connect(&serverPingTimer_, &QTimer::timeout, this, [this] { runPingCycle(); });
  // Without a QGuiApplication (a plain QCoreApplication) no lifecycle signal arrives and
  // isAppActive_ stays true.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, &VpnTabState::didChangeAppLifecycleState);
  }
  if (isConnected_) startPinging();
}

VpnTabState::~VpnTabState() {
  stopPinging();
  scheduler_->stopAll();
}

void VpnTabState::setConnected(bool connected) {
  if (connected == isConnected_) return;
  isConnected_ = connected;
  if (connected) {
    startPinging();
  } else {
    // Bumped before stopping so a check still awaiting sees a changed round. Example: a check
    // starts in round 0, a disconnect makes it 1, a reconnect follows; the check returns with 0 ≠
    // 1 and is dropped although connected again.
    ++connectionRound_;
    stopPinging();
    setServerStatus(ServerPingStatus::Idle, std::nullopt);
  }
  emit inputsChanged();
}

void VpnTabState::setConnecting(bool connecting) {
  if (connecting == isConnecting_) return;
  isConnecting_ = connecting;
  emit inputsChanged();
}

void VpnTabState::setConfigJson(std::optional<QString> configJson) {
  // Two nullopts, or equal texts, compare equal and emit nothing.
  if (configJson == configJson_) return;
  configJson_ = std::move(configJson);
  emit inputsChanged();
}

void VpnTabState::setConfigJsonText(const QString& configJson) {
  setConfigJson(configJson.isEmpty() ? std::nullopt : std::optional<QString>(configJson));
}

void VpnTabState::didChangeAppLifecycleState(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) {
    isAppActive_ = true;
    if (isConnected_) startPinging();
  } else {
    isAppActive_ = false;
    stopPinging();  // a check under way still completes and shows its result
  }
}

QString VpnTabState::connectButtonLabel() const {
  return isConnected_ || isConnecting_ ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
}

QString VpnTabState::connectButtonIcon() const {
  if (isConnecting_) return QStringLiteral("hourglass_empty");
  if (isConnected_) return QStringLiteral("stop");
  return QStringLiteral("play_arrow");
}

void VpnTabState::pressConnectButton() {
  if (isConnected_ || isConnecting_) {
    emit disconnectRequested();
  } else {
    emit connectRequested();
  }
}

QString VpnTabState::serverStatusText() const {
  switch (serverPingStatus_) {
    case ServerPingStatus::Idle: return {};
    case ServerPingStatus::Pinging: return QStringLiteral("Checking...");
    case ServerPingStatus::Success:
      // Example: a latency of 42 gives "42ms"; Success without a latency gives "Online".
      return serverLatencyMs_ ? QString::number(*serverLatencyMs_) + QStringLiteral("ms") : QStringLiteral("Online");
    case ServerPingStatus::Failed: return QStringLiteral("Unreachable");
  }
  return {};
}

void VpnTabState::startPinging() {
  // Stopping first restarts the period from now, and leaves the timer stopped when the guard below
  // returns.
  serverPingTimer_.stop();
  if (!isConnected_ || !isAppActive_) return;
  // One check right away; the timer then brings the next ones every serverCheckPeriod.
  runPingCycle();
  serverPingTimer_.start();
}

void VpnTabState::stopPinging() {
  serverPingTimer_.stop();
}

std::optional<QString> VpnTabState::serverIp() const {
  if (!configJson_) return std::nullopt;
  try {
    // A parse error throws and is caught below, giving no address, so a malformed document leaves
    // the status as it was.
    const Document doc = document::parseJson(*configJson_);
    if (!doc.is_object()) return std::nullopt;
    return TessarineService::getLowestLighthouseIP(doc);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void VpnTabState::setServerStatus(ServerPingStatus status, std::optional<int> latency) {
  if (status == serverPingStatus_ && latency == serverLatencyMs_) return;
  serverPingStatus_ = status;
  serverLatencyMs_ = latency;
  emit serverStatusChanged();
}

QCoro::Task<void> VpnTabState::runPingCycle() {
  // A tick during an awaited check is skipped, not queued.
  if (isPingCycleRunning_) co_return;
  if (!isConnected_ || !isAppActive_) {
    stopPinging();
    co_return;
  }
  const std::optional<QString> ip = serverIp();
  // No address: returns before touching the status, and the timer keeps ticking.
  if (!ip) co_return;

  isPingCycleRunning_ = true;
  // The previous latency is kept while the status reads "Checking...".
  setServerStatus(ServerPingStatus::Pinging, serverLatencyMs_);
  const QPointer<VpnTabState> self(this);
  const quint64 round = connectionRound_;
  // The local copy keeps the scheduler alive across the await even if this object is destroyed
  // meanwhile.
  const std::shared_ptr<PingScheduler> scheduler = scheduler_;
  std::optional<PingTimes> times;
  bool failed = false;
  try {
    times = co_await scheduler->check(*ip);
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;  // the tab went; its going stopped the check
  // Cleared only after the self check, since this may be freed; cleared before the round check so
  // the next tick can run even when this result is dropped.
  isPingCycleRunning_ = false;
  if (!isConnected_ || round != connectionRound_) co_return;  // of a connection that is gone
  // An exception, no times or an unreachable result all end as Failed with the latency cleared.
  if (failed || !times || !times->reachable()) {
    setServerStatus(ServerPingStatus::Failed, std::nullopt);
  } else {
    setServerStatus(ServerPingStatus::Success, times->averageMs());
  }
}
