#pragma once

#include <QString>

// The keys of the settings store. The document key's name is historical: its value is JSON.
namespace settings_keys {
inline const QString kNebulaYaml = QStringLiteral("nebula_yaml");
inline const QString kNebulaConfig = QStringLiteral("nebula_config");
inline const QString kAllowedDevicesLegacy = QStringLiteral("allowed_devices");
inline const QString kAllowedDevicesJson = QStringLiteral("allowed_devices_json");
inline const QString kCachedPublicDevices = QStringLiteral("cached_public_devices");
inline const QString kUseRelays = QStringLiteral("use_relays");
inline const QString kSelectedExitNode = QStringLiteral("selected_exit_node");
inline const QString kAutoConnectIntent = QStringLiteral("auto_connect_intent");
inline const QString kAutoStartWithOs = QStringLiteral("auto_start_with_os");
inline const QString kServiceSecret = QStringLiteral("service_secret");
// Text: the address of the server that publishes the app's current version (scheme and host).
inline const QString kUpdateServer = QStringLiteral("update_server");
}  // namespace settings_keys
