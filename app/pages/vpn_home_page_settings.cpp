// The settings the Config tab changes, and the reconnect prompt.
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "pages/vpn_home_page_state.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "services/vpn_service.h"
#include "error_text.h"

namespace {


// Turns a flag into the word used in log and snack bar lines: true gives "enabled", false gives
// "disabled".
QString enabledText(bool value) {
  return value ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

}  // namespace

// The store is written first, so a throwing write leaves the in-memory value and the reconnect
// flag as they were; requestToggleUseRelays catches that throw and logs it.
void VpnHomePageState::toggleUseRelays(bool value) {
  facilities_.store.writeBool(settings_keys::kUseRelays, value);
  useRelays_ = value;
  emit changed();
  markReconnectNeeded();
  addLog(QStringLiteral("Use relays ") + enabledText(value));
}

// An empty optional removes the stored key instead of writing an empty text, so a later load finds
// no exit node.
void VpnHomePageState::saveExitNodeSetting(std::optional<QString> exitNode) {
  if (exitNode) {
    facilities_.store.writeText(settings_keys::kSelectedExitNode, *exitNode);
  } else {
    facilities_.store.remove(settings_keys::kSelectedExitNode);
  }
  selectedExitNode_ = exitNode;
  emit changed();
  markReconnectNeeded();
  addLog(exitNode ? QStringLiteral("Exit node set to: ") + *exitNode : QStringLiteral("No exit node set"));
}

// The busy flag is set around the service call. The stored intent and the property change only
// after the service accepts the value, and on a throw both keep their old values. The QPointer
// checks stop all member use if the object was destroyed during the await.
QCoro::Task<void> VpnHomePageState::toggleAutoConnect(bool value) {
  QPointer<VpnHomePageState> self(this);
  isAutoConnectBusy_ = true;
  emit changed();
  try {
    co_await facilities_.vpn.setAutoConnect(value);
    if (!self) co_return;
    facilities_.store.writeBool(settings_keys::kAutoConnectIntent, value);
    autoConnect_ = value;
    emit changed();
    addLog(QStringLiteral("Auto-connect ") + enabledText(value));
    showSnackBar(QStringLiteral("Auto-connect ") + enabledText(value));
    // Connecting by itself is of use only when the app starts with the user's session.
    if (value) detach(toggleAutoStart(true));
  } catch (const std::exception& e) {
    if (!self) co_return;
    addLog(QStringLiteral("Error setting auto-connect: ") + errorText(e));
    showSnackBar(QStringLiteral("Error setting auto-connect: ") + errorText(e));
  }
  isAutoConnectBusy_ = false;
  emit changed();
}

// The OS registration runs synchronously despite the coroutine type. A throw from it leaves
// autoStart_ unchanged and is reported in both the log and a snack bar.
QCoro::Task<void> VpnHomePageState::toggleAutoStart(bool value) {
  isAutoStartBusy_ = true;
  emit changed();
  try {
    ConfigService::setAutoStartWithOS(facilities_.store, facilities_.launcher, value);
    autoStart_ = value;
    emit changed();
    addLog(QStringLiteral("Auto-start with OS ") + enabledText(value));
    showSnackBar(QStringLiteral("Auto-start with OS ") + enabledText(value));
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error setting auto-start: ") + errorText(e));
    showSnackBar(QStringLiteral("Error setting auto-start: ") + errorText(e));
  }
  isAutoStartBusy_ = false;
  emit changed();
  co_return;
}

// Sets the flag only while a tunnel is up or coming up, and only once: a call while it is already
// set emits nothing.
void VpnHomePageState::markReconnectNeeded() {
  if ((!isConnected_ && !isConnecting_) || reconnectNeeded_) return;
  reconnectNeeded_ = true;
  emit changed();
}

// Does nothing unless connected. It disconnects, waits timings_.pauseBeforeRestart, then connects.
// A check after each await ends the sequence if the object was destroyed meanwhile.
QCoro::Task<void> VpnHomePageState::reconnect() {
  QPointer<VpnHomePageState> self(this);
  if (!isConnected_) co_return;
  co_await disconnectVpn();
  if (!self) co_return;
  co_await QCoro::sleepFor(timings_.pauseBeforeRestart);
  if (!self) co_return;
  co_await connectVpn();
}

// Each request starts its coroutine without awaiting it, and detach passes it to runDetached with
// a callback that adds lines to the log.
void VpnHomePageState::requestConnect() { detach(connectVpn()); }
void VpnHomePageState::requestDisconnect() { detach(disconnectVpn()); }
void VpnHomePageState::requestReconnect() { detach(reconnect()); }
void VpnHomePageState::requestRetry() { detach(retryInitialization()); }
void VpnHomePageState::requestRepair() { detach(repairServicePairing()); }
void VpnHomePageState::requestUploadConfigFile() { detach(uploadConfigFile(false)); }
void VpnHomePageState::requestResyncFile() { detach(resyncFile()); }
void VpnHomePageState::requestResyncQR() { detach(resyncQR()); }
void VpnHomePageState::requestClearConfig() { detach(clearConfig()); }
void VpnHomePageState::requestRefreshLogs() { detach(getLogs()); }
void VpnHomePageState::requestToggleAutoConnect(bool value) { detach(toggleAutoConnect(value)); }
void VpnHomePageState::requestToggleAutoStart(bool value) { detach(toggleAutoStart(value)); }

// Catches a throw from the store, so a failed write is logged and does not escape to the caller.
void VpnHomePageState::requestToggleUseRelays(bool value) {
  try {
    toggleUseRelays(value);
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error saving the relay setting: ") + errorText(e));
  }
}

// An empty text means no exit node and clears the stored key.
void VpnHomePageState::requestSaveExitNode(const QString& exitNode) {
  try {
    saveExitNodeSetting(exitNode.isEmpty() ? std::nullopt : std::optional<QString>(exitNode));
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error saving the exit node: ") + errorText(e));
  }
}
