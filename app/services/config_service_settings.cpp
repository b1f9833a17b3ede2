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



}  // namespace

void ConfigService::initializeLaunchAtStartup(LaunchAtStartup& launcher, const QString& executablePath) {
  try {
    launcher.setup(kAppName, executablePath, {kHiddenArgument});
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error initializing launch at startup: ") + errorText(e));
  }
}

bool ConfigService::getAutoStartWithOS(const SettingsStore& store) {
  try {
    return store.readBool(kAutoStartWithOs).value_or(false);
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error getting auto-start setting: ") + errorText(e));
    return false;
  }
}

void ConfigService::setAutoStartWithOS(SettingsStore& store, LaunchAtStartup& launcher, bool enabled) {
  try {
    store.writeBool(kAutoStartWithOs, enabled);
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
    const std::optional<QString> json = store.readText(kAllowedDevicesJson);
    if (json && !json->isEmpty()) {
      const Document decoded = document::parseJson(*json);
      AllowedDevices devices;
      if (decoded.is_object()) {
        for (const auto& [name, value] : decoded.items()) {
          devices[name] = (value.is_boolean() && value.get<bool>()) || (value.is_string() && value.get<std::string>() == "true");
        }
      }
      console::printLine(QStringLiteral("Loaded allowed devices: ") + countOf(devices.size()));
      return devices;
    }
    const std::optional<QStringList> legacy = store.readTextList(kAllowedDevicesLegacy);
    if (!legacy) return {};
    AllowedDevices devices = decodeLegacyAllowedDevices(*legacy);
    saveAllowedDevices(store, devices);
    console::printLine(QStringLiteral("Migrated allowed devices: ") + countOf(devices.size()));
    return devices;
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error loading allowed devices: ") + errorText(e));
    return {};
  }
}

void ConfigService::saveAllowedDevices(SettingsStore& store, const AllowedDevices& devices) {
  try {
    Document json = Document::object();
    for (const auto& [name, allowed] : devices) json[name] = allowed;
    store.writeText(kAllowedDevicesJson, QString::fromStdString(document::toCompactJson(json)));
    store.remove(kAllowedDevicesLegacy);
    console::printLine(QStringLiteral("Allowed devices saved: ") + countOf(devices.size()));
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error saving allowed devices: ") + errorText(e));
  }
}

AllowedDevices ConfigService::decodeLegacyAllowedDevices(const QStringList& entries) {
  AllowedDevices devices;
  for (const QString& entry : entries) {
    // The last colon splits, so that names containing colons stay whole.
    const qsizetype colon = entry.lastIndexOf(':');
    if (colon <= 0 || colon == entry.size() - 1) continue;
    const QString value = entry.mid(colon + 1);
    if (value != QStringLiteral("true") && value != QStringLiteral("false")) continue;
    devices[entry.left(colon).toStdString()] = (value == QStringLiteral("true"));
  }
  return devices;
}

PublicDevices ConfigService::loadCachedPublicDevices(const SettingsStore& store) {
  try {
    const std::optional<QString> json = store.readText(kCachedPublicDevices);
    if (!json || json->isEmpty()) return {};
    const Document decoded = document::parseJson(*json);
    PublicDevices devices;
    if (decoded.is_array()) {
      for (const Document& item : decoded) {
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
    store.writeText(kCachedPublicDevices, QString::fromStdString(document::toCompactJson(list)));
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error caching public devices: ") + errorText(e));
  }
}

QString ConfigService::getOrGenerateSecret(SettingsStore& store) {
  try {
    const std::optional<QString> stored = store.readText(kServiceSecret);
    if (stored && !stored->isEmpty()) return *stored;
    const QString secret = generateRandomString();
    store.writeText(kServiceSecret, secret);
    console::printLine(QStringLiteral("Generated a new service secret and saved it to the settings store"));
    return secret;
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error getting/generating secret: ") + errorText(e));
    return generateRandomString();
  }
}

QString ConfigService::generateRandomString() {
  static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  QString secret;
  secret.reserve(32);
  for (int i = 0; i < 32; ++i) secret += alphabet[secure_random::uniformBelow(static_cast<uint32_t>(alphabet.size()))];
  return secret;
}
