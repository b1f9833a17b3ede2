// Importing, resyncing, clearing and copying the configuration document.
#include <QPointer>

#include "document/document.h"
#include "errors.h"
#include "pages/config_merge.h"
#include "pages/qr_scan_navigator.h"
#include "pages/vpn_home_page_state.h"
#include "platform/clipboard.h"
#include "services/config_service.h"
#include "services/vpn_service.h"
#include "error_text.h"

QCoro::Task<bool> VpnHomePageState::saveConfig(QString text, bool isResync) {
  try {
    // A merge needs a held config; without one, a resync saves the new text as it is.
    if (isResync && configJson_) {
      addLog(QStringLiteral("Merging new config with existing config..."));
      const Document merged = config_merge::mergeResync(
          *configJson_, text, [this](const QString& key) { addLog(QStringLiteral("Updated property: ") + key); });
      // The merged document is saved as compact JSON, not as the text that came in.
      text = QString::fromStdString(document::toCompactJson(merged));
      addLog(QStringLiteral("Config merge completed"));
    }
    ConfigService::saveConfig(facilities_.store, text);
    // Reading back what was stored is the test of success; when nothing comes back, the method
    // logs, shows a message and gives false without throwing.
    const std::optional<QString> stored = ConfigService::loadSavedConfig(facilities_.store);
    if (!stored) {
      addLog(QStringLiteral("Failed to save configuration"));
      showSnackBar(QStringLiteral("Failed to save configuration"));
      co_return false;
    }
    // State is taken from the stored text, so configJson_ and siteName_ match what a later load
    // would return.
    configJson_ = *stored;
    siteName_ = ConfigService::parseSiteName(*stored);
    emit changed();
    addLog(isResync ? QStringLiteral("Configuration re-synced successfully") : QStringLiteral("Configuration saved successfully"));
    updateTray();
    markReconnectNeeded();
    co_return true;
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error saving config: ") + errorText(e));
    showSnackBar(QStringLiteral("Invalid config format: ") + errorText(e));
    // Any std::exception from the merge or the store is logged, shown and thrown again as
    // ConfigFormatError carrying its message.
    throw ConfigFormatError("Invalid config format: " + std::string(e.what()));
  }
}

QCoro::Task<void> VpnHomePageState::uploadConfigFile(bool isResync) {
  // QPointer tracks this object across the awaits: a null self after a resume means the object was
  // destroyed, and nothing more may touch it.
  QPointer<VpnHomePageState> self(this);
  try {
    const QString text = co_await ConfigService::uploadConfigFile(facilities_.filePicker);
    if (!self) co_return;
    const bool stored = co_await saveConfig(text, isResync);
    // A false result from saveConfig has already shown its own message, so nothing more is added
    // here.
    if (!self || !stored) co_return;
    showSnackBar(isResync ? QStringLiteral("Config re-synced successfully!") : QStringLiteral("Config uploaded successfully!"));
    addLog(isResync ? QStringLiteral("Config re-synced from file") : QStringLiteral("Config uploaded from file"));
  } catch (const std::exception& e) {
    if (!self) co_return;
    addLog(QStringLiteral("Error uploading config file: ") + errorText(e));
    showSnackBar(QStringLiteral("Error uploading file: ") + errorText(e));
  }
}

QCoro::Task<void> VpnHomePageState::resyncFile() {
  addLog(QStringLiteral("Re-syncing config via file..."));
  co_await uploadConfigFile(true);
}

QCoro::Task<void> VpnHomePageState::resyncQR() {
  addLog(QStringLiteral("Re-syncing config via QR code..."));
  co_await scanQRCode(true);
}

QCoro::Task<void> VpnHomePageState::scanQRCode(bool isResync) {
  QPointer<VpnHomePageState> self(this);
  const std::optional<QString> scanned = co_await facilities_.qrScan.scan();
  // Leaving the scan page without a result, or an empty read, changes nothing.
  if (!self || !scanned || scanned->isEmpty()) co_return;
  const bool stored = co_await saveConfig(config_merge::unquoteScannedText(*scanned), isResync);
  if (self && stored) showSnackBar(QStringLiteral("Config re-synced successfully!"));
}

QCoro::Task<void> VpnHomePageState::clearConfig() {
  QPointer<VpnHomePageState> self(this);
  // The tunnel is stopped first. disconnectVpn may start a task that switches auto-connect back on
  // later, but that task returns once configJson_ is cleared below.
  co_await disconnectVpn();
  if (!self) co_return;
  try {
    // Failures here and at auto-start are only logged, and the clearing goes on regardless.
    co_await facilities_.vpn.setAutoConnect(false);
  } catch (const std::exception& e) {
    if (self) addLog(QStringLiteral("Error disabling auto-connect: ") + errorText(e));
  }
  // Checked again because the object may have been destroyed during the setAutoConnect await; no
  // awaits follow.
  if (!self) co_return;
  try {
    ConfigService::setAutoStartWithOS(facilities_.store, facilities_.launcher, false);
  } catch (const std::exception& e) {
    addLog(QStringLiteral("Error disabling auto-start: ") + errorText(e));
  }
  // The fields below go back to the state of an app with no config: disconnected, relays on, no
  // exit node, auto-connect and auto-start off.
  ConfigService::clearConfig(facilities_.store);
  configJson_.reset();
  siteName_.clear();
  isConnected_ = false;
  isConnecting_ = false;
  statusText_ = QStringLiteral("Disconnected");
  selectedExitNode_.reset();
  useRelays_ = true;
  autoConnect_ = false;
  autoStart_ = false;
  reconnectNeeded_ = false;
  emit changed();
  addLog(QStringLiteral("Configuration cleared"));
  showSnackBar(QStringLiteral("Config cleared"));
  updateTray();
}

void VpnHomePageState::copyConfigToClipboard() {
  // With no config held, nothing is copied and no message is shown.
  if (!configJson_) return;
  facilities_.clipboard.setText(*configJson_);
  showSnackBar(QStringLiteral("Config copied to clipboard"));
}
