#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

#include "document/document.h"
#include "domain_types.h"

class FilePicker;
class LaunchAtStartup;
class SettingsStore;

// Owns what the settings store holds: the configuration document, the allowed devices, the cached
// device list, the pairing secret and the start-at-logon switch. Stateless: every operation is
// handed the facilities it works on. Console lines go to standard output.
class ConfigService {
 public:
  ConfigService() = delete;

  inline static const QString kAppName = QStringLiteral("Orlimo Doduz");
  inline static const QString kHiddenArgument = QStringLiteral("--hidden");

  // Launch at startup. Set up at every start so that the entry names the current executable.
  static void initializeLaunchAtStartup(LaunchAtStartup& launcher, const QString& executablePath);
  static bool getAutoStartWithOS(const SettingsStore& store);
  // Throws ServiceFailure("Failed to set auto-start: ..."); the stored value stays written.
  static void setAutoStartWithOS(SettingsStore& store, LaunchAtStartup& launcher, bool enabled);

  // Allowed devices, with the migration from the older list form.
  static AllowedDevices loadAllowedDevices(SettingsStore& store);
  static void saveAllowedDevices(SettingsStore& store, const AllowedDevices& devices);
  // Allows or blocks one device, keeping every other entry as stored at that moment (a whole-map
  // save would lose a concurrent change of another device). Throws SettingsError when it cannot
  // be stored.
  static void setDeviceAllowed(SettingsStore& store, const QString& name, bool allowed);
  static AllowedDevices decodeLegacyAllowedDevices(const QStringList& entries);

  // The last non-empty device list fetched from the lighthouse.
  static PublicDevices loadCachedPublicDevices(const SettingsStore& store);
  static void saveCachedPublicDevices(SettingsStore& store, const PublicDevices& devices);

  // The pairing secret of the background service: 32 characters, stored on first use.
  static QString getOrGenerateSecret(SettingsStore& store);

  // The configuration document. saveConfig throws ConfigFormatError for text that cannot be
  // stored; the stored document is then unchanged.
  static void saveConfig(SettingsStore& store, const QString& text);
  // The same, with the reading and encoding off the event loop (a large import takes a while);
  // the store is written on the calling thread.
  static QCoro::Task<void> saveConfigAsync(SettingsStore& store, QString text);
  static std::optional<QString> loadSavedConfig(const SettingsStore& store);
  static void updateConfigDirectly(SettingsStore& store, const QString& json);
  static void clearConfig(SettingsStore& store);

  // Lets the user choose a configuration file and gives its text. Throws ServiceFailure when the
  // choice is cancelled or the file is empty.
  static QCoro::Task<QString> uploadConfigFile(FilePicker& picker);
  // The whole file as UTF-8 text; throws ServiceFailure for an empty file, std::runtime_error
  // when it cannot be read or is not UTF-8.
  static QString readConfigFile(const QString& path);

  // The mesh address of the first static host, "Unknown Site" or "Invalid Config".
  static QString parseSiteName(const QString& json);

 private:
  static QString parseSiteNameFromDoc(const Document& doc);
  static QString generateRandomString();
};
