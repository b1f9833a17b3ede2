// Importing, resyncing, clearing and copying the configuration document.
#include "pages/home_configuration.h"

#include <QPointer>

#include "async/off_thread.h"
#include "document/document.h"
#include "error_text.h"
#include "errors.h"
#include "pages/config_merge.h"
#include "pages/detached_task.h"
#include "pages/home_connection.h"
#include "pages/home_settings.h"
#include "pages/logs/home_logs.h"
#include "pages/qr_scan_navigator.h"
#include "platform/clipboard.h"
#include "services/config_service.h"
#include "text/printable.h"

HomeConfiguration::HomeConfiguration(HomeConfigurationFacilities facilities, HomeLogs& logs, HomeConnection& connection,
                                     HomeSettings& settings, QObject* parent)
    : QObject(parent), facilities_(facilities), logs_(logs), connection_(connection), settings_(settings) {}

void HomeConfiguration::log(const QString& message) {
  logs_.addLog(message);
}

// Emits documentChanged only when the JSON or the shown site name differs, so storing the same
// text again sends no signal; no json clears the site name.
void HomeConfiguration::setDocument(std::optional<QString> json) {
  // The site name is shown (the VPN tab, the tray) with its controls visible.
  const QString site = json ? text::shownLine(ConfigService::parseSiteName(*json)) : QString();
  if (json == configJson_ && site == siteName_) return;
  configJson_ = std::move(json);
  siteName_ = site;
  emit documentChanged();
}

// When the store has no saved document, the current state stays and nothing is logged.
void HomeConfiguration::loadSavedConfig() {
  const std::optional<QString> stored = ConfigService::loadSavedConfig(facilities_.store);
  if (!stored) return;
  setDocument(*stored);
  log(QStringLiteral("Loaded saved configuration"));
}

namespace {

// A resync's merged document, and the entries the merge replaced.
struct Merged {
  QString json;
  QStringList updated;
};

}  // namespace

// Returns true only when the text was stored and could be read back; an empty read-back reports
// the failure and returns false, and any exception is logged, shown and rethrown as
// ConfigFormatError.
QCoro::Task<bool> HomeConfiguration::saveConfig(QString text, bool isResync) {
  // The object may be destroyed while a co_await is suspended, so every resumption checks self
  // before it touches members or emits.
  QPointer<HomeConfiguration> self(this);
  try {
    // Reading a large document takes longer than a frame: the merge and the reading for the
    // store run off the event loop.
    if (isResync && configJson_) {
      log(QStringLiteral("Merging new config with existing config..."));
      // The task is named first: g++ 12 mishandles temporaries inside a co_await expression.
      QCoro::Task<Merged> merging = async::runOffThread([stored = *configJson_, text] {
        Merged result;
        const Document doc = config_merge::mergeResync(stored, text, [&](const QString& key) { result.updated.append(key); });
        result.json = QString::fromStdString(document::toCompactJson(doc));
        return result;
      });
      const Merged merged = co_await std::move(merging);
      if (!self) co_return false;
      for (const QString& key : merged.updated) log(QStringLiteral("Updated property: ") + key);
      text = merged.json;
      log(QStringLiteral("Config merge completed"));
    }
    QCoro::Task<void> saving = ConfigService::saveConfigAsync(facilities_.store, text);
    co_await std::move(saving);
    if (!self) co_return false;
    // Success is judged by reading the store back, and the document shown is that read-back, not
    // the text that was sent.
    const std::optional<QString> stored = ConfigService::loadSavedConfig(facilities_.store);
    if (!stored) {
      log(QStringLiteral("Failed to save configuration"));
      emit message(QStringLiteral("Failed to save configuration"));
      co_return false;
    }
    setDocument(*stored);
    log(isResync ? QStringLiteral("Configuration re-synced successfully") : QStringLiteral("Configuration saved successfully"));
    emit documentStored();
    co_return true;
  } catch (const std::exception& e) {
    if (self) {
      log(QStringLiteral("Error saving config: ") + errorText(e));
      emit message(QStringLiteral("Invalid config format: ") + errorText(e));
    }
    // The rethrow happens even when the object is gone; uploadConfigFile catches it, and otherwise
    // the runExclusive wrapper passes it on to runDetached's report.
    throw ConfigFormatError("Invalid config format: " + std::string(e.what()));
  }
}

QCoro::Task<void> HomeConfiguration::uploadConfigFile(bool isResync) {
  QPointer<HomeConfiguration> self(this);
  try {
    const QString text = co_await ConfigService::uploadConfigFile(facilities_.filePicker);
    if (!self) co_return;
    const bool stored = co_await saveConfig(text, isResync);
    if (!self || !stored) co_return;
    emit message(isResync ? QStringLiteral("Config re-synced successfully!") : QStringLiteral("Config uploaded successfully!"));
    log(isResync ? QStringLiteral("Config re-synced from file") : QStringLiteral("Config uploaded from file"));
  } catch (const std::exception& e) {
    if (!self) co_return;
    log(QStringLiteral("Error uploading config file: ") + errorText(e));
    emit message(QStringLiteral("Error uploading file: ") + errorText(e));
  }
}

QCoro::Task<void> HomeConfiguration::resyncFile() {
  log(QStringLiteral("Re-syncing config via file..."));
  co_await uploadConfigFile(true);
}

QCoro::Task<void> HomeConfiguration::resyncQR() {
  log(QStringLiteral("Re-syncing config via QR code..."));
  co_await scanQRCode(true);
}

QCoro::Task<void> HomeConfiguration::scanQRCode(bool isResync) {
  QPointer<HomeConfiguration> self(this);
  const std::optional<QString> scanned = co_await facilities_.qrScan.scan();
  // A cancelled or empty scan ends quietly, with no log line and no message.
  if (!self || !scanned || scanned->isEmpty()) co_return;
  const QString text = config_merge::unquoteScannedText(*scanned);
  const bool stored = co_await saveConfig(text, isResync);
  // The same success text is shown for a first import and for a resync; a failure of saveConfig
  // escapes to the caller.
  if (self && stored) emit message(QStringLiteral("Config re-synced successfully!"));
}

// The VPN is disconnected and the settings switched off before the stored document is erased, and
// each await is followed by a check that this object still exists.
QCoro::Task<void> HomeConfiguration::clearConfig() {
  QPointer<HomeConfiguration> self(this);
  co_await connection_.disconnectVpn();
  if (!self) co_return;
  co_await settings_.switchOffForClear();
  if (!self) co_return;
  ConfigService::clearConfig(facilities_.store);
  setDocument(std::nullopt);
  // The connection and settings resets come after setDocument, once documentChanged has been
  // emitted for the empty document.
  connection_.resetAfterClear();
  settings_.resetAfterClear();
  log(QStringLiteral("Configuration cleared"));
  emit message(QStringLiteral("Config cleared"));
}

void HomeConfiguration::copyConfigToClipboard() {
  if (!configJson_) return;
  facilities_.clipboard.setText(*configJson_);
  emit message(QStringLiteral("Config copied to clipboard"));
}

// Runs one operation at a time: a request made while busy_ is set is dropped, not queued.
void HomeConfiguration::runExclusive(const std::function<QCoro::Task<void>()>& operation) {
  if (busy_) return;
  busy_ = true;
  emit busyChanged();
  // done takes a guarded pointer because the operation may outlive this object; it clears busy_
  // and emits busyChanged only while the object exists.
  const auto done = [](QPointer<HomeConfiguration> self) {
    if (!self) return;
    self->busy_ = false;
    emit self->busyChanged();
  };
  // The wrapper clears busy_ on success and on failure alike, then rethrows, so runDetached logs
  // the error as "Error: ..." while this object lives.
  runDetached(
      [](QPointer<HomeConfiguration> self, QCoro::Task<void> task, auto done) -> QCoro::Task<void> {
        try {
          co_await std::move(task);
        } catch (...) {
          done(self);
          throw;
        }
        done(self);
      }(QPointer<HomeConfiguration>(this), operation(), done),
      this, [this](const QString& line) { log(line); });
}

// These request methods are what the screens call; all of them except copying go through
// runExclusive.
void HomeConfiguration::requestUploadConfigFile() {
  runExclusive([this] { return uploadConfigFile(false); });
}

void HomeConfiguration::requestResyncFile() {
  runExclusive([this] { return resyncFile(); });
}

void HomeConfiguration::requestResyncQR() {
  runExclusive([this] { return resyncQR(); });
}

void HomeConfiguration::requestClearConfig() {
  runExclusive([this] { return clearConfig(); });
}

void HomeConfiguration::requestCopyConfig() {
  copyConfigToClipboard();
}
