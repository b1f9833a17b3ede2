#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Clipboard;
class FilePicker;
class HomeConnection;
class HomeLogs;
class HomeSettings;
class QrScanNavigator;
class SettingsStore;

struct HomeConfigurationFacilities {
  SettingsStore& store;
  FilePicker& filePicker;
  Clipboard& clipboard;
  QrScanNavigator& qrScan;
};

// The stored tunnel configuration document as the screens show it, and what the user does with
// it: import from a file, resync from a file or a QR code (merging the network-wide settings
// into the stored document), clear it, copy it.
class HomeConfiguration : public QObject {
  Q_OBJECT
  // The stored document as JSON text; empty when none is stored.
  Q_PROPERTY(QString configJson READ configJsonText NOTIFY documentChanged)
  Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY documentChanged)
  Q_PROPERTY(QString siteName READ siteName NOTIFY documentChanged)
  // An import, a resync or a clearing runs; a second press of any of them is ignored meanwhile.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  HomeConfiguration(HomeConfigurationFacilities facilities, HomeLogs& logs, HomeConnection& connection,
                    HomeSettings& settings, QObject* parent = nullptr);

  const std::optional<QString>& configJson() const { return configJson_; }
  QString configJsonText() const { return configJson_.value_or(QString()); }
  bool hasConfig() const { return configJson_.has_value(); }
  const QString& siteName() const { return siteName_; }
  bool busy() const { return busy_; }

  // Reads the stored document again; a document already held stays when none is stored.
  // Throws the settings store's errors.
  void loadSavedConfig();

  // Stores the document (merging it into the stored one for a resync). Gives whether it was
  // stored; throws ConfigFormatError("Invalid config format: ...") for a text that is not one.
  QCoro::Task<bool> saveConfig(QString text, bool isResync = false);
  QCoro::Task<void> uploadConfigFile(bool isResync = false);
  QCoro::Task<void> resyncFile();
  // Both throw what saveConfig throws.
  QCoro::Task<void> resyncQR();
  QCoro::Task<void> scanQRCode(bool isResync);
  // Stops the tunnel, switches auto-connect and starting with the session off, and removes the
  // document with its settings. Throws the settings store's errors.
  QCoro::Task<void> clearConfig();
  void copyConfigToClipboard();

  Q_INVOKABLE void requestUploadConfigFile();
  Q_INVOKABLE void requestResyncFile();
  Q_INVOKABLE void requestResyncQR();
  Q_INVOKABLE void requestClearConfig();
  Q_INVOKABLE void requestCopyConfig();

 signals:
  void documentChanged();
  // A document was stored by the user: the next connect uses it.
  void documentStored();
  void busyChanged();
  void message(const QString& text);

 private:
  // Runs an operation unless one is running; busy meanwhile.
  void runExclusive(const std::function<QCoro::Task<void>()>& operation);
  void setDocument(std::optional<QString> json);
  void log(const QString& message);

  HomeConfigurationFacilities facilities_;
  HomeLogs& logs_;
  HomeConnection& connection_;
  HomeSettings& settings_;
  std::optional<QString> configJson_;
  QString siteName_;
  bool busy_ = false;
};
