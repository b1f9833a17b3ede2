// The settings that ConfigService owns beside the document: allowed devices, the cached device
// list, the pairing secret and the start-at-logon switch.
#include <QStringList>

#include "console.h"
#include "document/document.h"
#include "errors.h"
#include "platform/launch_at_startup.h"
#include "platform/secure_random.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "error_text.h"

using namespace settings_keys;

namespace {

QString countOf(size_t count) {
  return QString::number(count) + QStringLiteral(" devices");
}

// The map as stored under allowed_devices_json: only the boolean true and the text "true"
// allow; a value that is no object gives no devices. Throws for text that is not JSON.
AllowedDevices decodeAllowedDevicesJson(const QString& json) {
  const Document decoded = document::parseJson(json);
  AllowedDevices devices;
  if (decoded.is_object()) {
    for (const auto& [name, value] : decoded.items()) {
      // Every key becomes an entry, allowed or not. For example,
      // {"a":true,"b":"true","c":1,"d":"TRUE"} allows a and b; c and d are stored as false.
      devices[name] = (value.is_boolean() && value.get<bool>()) || (value.is_string() && value.get<std::string>() == "true");
    }
  }
  return devices;
}

QString encodeAllowedDevices(const AllowedDevices& devices) {
  Document json = Document::object();
  // Values are written as booleans, so decoding the result again gives back the same map.
  for (const auto& [name, allowed] : devices) json[name] = allowed;
  return QString::fromStdString(document::toCompactJson(json));
}

}  // namespace

void ConfigService::initializeLaunchAtStartup(LaunchAtStartup& launcher, const QString& executablePath) {
  try {
    // A failure is only logged: the app goes on starting without the startup entry.
    launcher.setup(kAppName, executablePath, {kHiddenArgument});
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error initializing launch at startup: ") + errorText(e));
  }
}

bool ConfigService::getAutoStartWithOS(const SettingsStore& store) {
  try {
    // A failure to read counts as switched off.
    return store.read(kAutoStartWithOs);
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error getting auto-start setting: ") + errorText(e));
    return false;
  }
}

void ConfigService::setAutoStartWithOS(SettingsStore& store, LaunchAtStartup& launcher, bool enabled) {
  try {
    // The store is written before the launcher changes. If the launcher throws, the stored value
    // no longer matches the system entry.
    store.write(kAutoStartWithOs, enabled);
    if (enabled) {
      launcher.enable();
    } else {
      launcher.disable();
    }
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error setting auto-start: ") + errorText(e));
    throw ServiceFailure("Failed to set auto-start: " + std::string(e.what()));
  }
}

AllowedDevices ConfigService::loadAllowedDevices(SettingsStore& store) {
  try {
    const std::optional<QString> json = store.read(kAllowedDevicesJson);
    // The JSON form wins. The legacy list is read only when the JSON form is absent or empty.
    if (json && !json->isEmpty()) {
      const AllowedDevices devices = decodeAllowedDevicesJson(*json);
      console::printLine(QStringLiteral("Loaded allowed devices: ") + countOf(devices.size()));
      return devices;
    }
    const std::optional<QStringList> legacy = store.read(kAllowedDevicesLegacy);
    if (!legacy) return {};
    const AllowedDevices devices = decodeLegacyAllowedDevices(*legacy);
    // saveAllowedDevices logs its own failures instead of throwing. The migrated map is returned
    // even when it was not stored, and the migration then runs again on the next load.
    saveAllowedDevices(store, devices);
    console::printLine(QStringLiteral("Migrated allowed devices: ") + countOf(devices.size()));
    return devices;
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error loading allowed devices: ") + errorText(e));
    // Any failure, including malformed stored JSON, gives an empty map and leaves the stored text
    // as it was.
    return {};
  }
}

void ConfigService::saveAllowedDevices(SettingsStore& store, const AllowedDevices& devices) {
  try {
    const QString json = encodeAllowedDevices(devices);
    // The JSON is written and the legacy list removed in one update, so the two forms are never
    // both stored. Unlike setDeviceAllowed, a failure here is only logged.
    store.update([&](SettingsValues& values) {
      values.write(kAllowedDevicesJson, json);
      values.remove(kAllowedDevicesLegacy);
    });
    console::printLine(QStringLiteral("Allowed devices saved: ") + countOf(devices.size()));
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error saving allowed devices: ") + errorText(e));
  }
}

void ConfigService::setDeviceAllowed(SettingsStore& store, const QString& name, bool allowed) {
  size_t count = 0;
  // Read, change and write in one step under the store's lock, so that a concurrent change of
  // another device (by this app or another process) is kept.
  store.update([&](SettingsValues& values) {
    AllowedDevices devices;
    const std::optional<QString> json = values.read(kAllowedDevicesJson);
    if (json && !json->isEmpty()) {
      try {
        // Unreadable JSON starts the map empty, and the legacy list is not consulted even if it is
        // present. After this call only the changed device remains.
        devices = decodeAllowedDevicesJson(*json);
      } catch (const std::exception& e) {
        // What cannot be read counts as no devices, as for loadAllowedDevices; it is replaced.
        console::printLine(QStringLiteral("Error loading allowed devices: ") + errorText(e));
      }
    } else if (const std::optional<QStringList> legacy = values.read(kAllowedDevicesLegacy)) {
      devices = decodeLegacyAllowedDevices(*legacy);
    }
    // Setting a device that is already present replaces its value, so repeating a call changes
    // nothing.
    devices[name.toStdString()] = allowed;
    // The count is copied out of the update so that it can be logged after the lock is released.
    count = devices.size();
    values.write(kAllowedDevicesJson, encodeAllowedDevices(devices));
    values.remove(kAllowedDevicesLegacy);
  });
  console::printLine(QStringLiteral("Allowed devices saved: ") + countOf(count));
}

AllowedDevices ConfigService::decodeLegacyAllowedDevices(const QStringList& entries) {
  AllowedDevices devices;
  for (const QString& entry : entries) {
    // The last colon splits, so that names containing colons stay whole.
    const qsizetype colon = entry.lastIndexOf(':');
    // lastIndexOf gives -1 when there is no colon and 0 for an empty name; a final colon means an
    // empty value. All three are skipped. For example, "laptop:home:true" gives the name
    // "laptop:home" with the value allowed.
    if (colon <= 0 || colon == entry.size() - 1) continue;
    const QString value = entry.mid(colon + 1);
    // Only the exact lowercase words are accepted: "True" or "yes" drops the entry.
    if (value != QStringLiteral("true") && value != QStringLiteral("false")) continue;
    // When a name appears twice, the later entry overwrites the earlier one.
    devices[entry.left(colon).toStdString()] = (value == QStringLiteral("true"));
  }
  return devices;
}

PublicDevices ConfigService::loadCachedPublicDevices(const SettingsStore& store) {
  try {
    const std::optional<QString> json = store.read(kCachedPublicDevices);
    if (!json || json->isEmpty()) return {};
    const Document decoded = document::parseJson(*json);
    PublicDevices devices;
    if (decoded.is_array()) {
      for (const Document& item : decoded) {
        // Items that are not objects are dropped, and a stored value that is not an array gives an
        // empty list.
        if (item.is_object()) devices.push_back(item);
      }
    }
    return devices;
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error loading cached public devices: ") + errorText(e));
    return {};
  }
}

void ConfigService::saveCachedPublicDevices(SettingsStore& store, const PublicDevices& devices) {
  try {
    Document list = Document::array();
    for (const Document& device : devices) list.push_back(device);
    store.write(kCachedPublicDevices, QString::fromStdString(document::toCompactJson(list)));
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error caching public devices: ") + errorText(e));
  }
}

QString ConfigService::getOrGenerateSecret(SettingsStore& store) {
  try {
    const std::optional<QString> stored = store.read(kServiceSecret);
    // The common case, a secret already stored, is answered without taking the store's lock.
    if (stored && !stored->isEmpty()) return *stored;
    // Under the store's lock: when two processes start at once, both use the one secret stored.
    QString secret;
    bool generated = false;
    store.update([&](SettingsValues& values) {
      const std::optional<QString> current = values.read(kServiceSecret);
      // The value is read again inside the update because another process may have stored a secret
      // between the first read and the lock.
      generated = !current || current->isEmpty();
      secret = generated ? generateRandomString() : *current;
      if (generated) values.write(kServiceSecret, secret);
    });
    if (generated) console::printLine(QStringLiteral("Generated a new service secret and saved it to the settings store"));
    return secret;
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error getting/generating secret: ") + errorText(e));
    // On failure a fresh secret is returned without being stored, so the next call may give a
    // different one.
    return generateRandomString();
  }
}

QString ConfigService::generateRandomString() {
  static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  QString secret;
  secret.reserve(32);
  // The alphabet holds 62 symbols. uniformBelow(62) picks an index from 0 to 61 for each of the 32
  // characters.
  for (int i = 0; i < 32; ++i) secret += alphabet[secure_random::uniformBelow(static_cast<uint32_t>(alphabet.size()))];
  return secret;
}
