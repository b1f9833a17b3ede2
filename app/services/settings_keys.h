#pragma once

#include <QString>
#include <QStringList>

#include "platform/setting_key.h"

// Every key of the settings store, with the type of its value and, where reading an absent key
// means a value, that value. Keys are top-level keys of the one store.
namespace settings_keys {

// The tunnel configuration document as compact JSON text (the name is historical: never YAML).
inline const SettingKey<QString> kNebulaYaml{QStringLiteral("nebula_yaml")};
// Written and read by nothing; removed with the configuration.
inline const SettingKey<QString> kNebulaConfig{QStringLiteral("nebula_config")};
// The allowed devices in their older list form ("name:true" / "name:false"), migrated on load.
inline const SettingKey<QStringList> kAllowedDevicesLegacy{QStringLiteral("allowed_devices")};
// The allowed devices as a JSON object of device name -> bool; absent or empty: none allowed.
inline const SettingKey<QString> kAllowedDevicesJson{QStringLiteral("allowed_devices_json")};
// The last non-empty device list from the lighthouse, a JSON array; absent: no list.
inline const SettingKey<QString> kCachedPublicDevices{QStringLiteral("cached_public_devices")};
// Whether the tunnel may use relays.
inline const DefaultedSettingKey<bool> kUseRelays{{QStringLiteral("use_relays")}, true};
// The chosen exit node's mesh address, canonical (config_manip::canonicalExitNode); absent: none.
inline const SettingKey<QString> kSelectedExitNode{QStringLiteral("selected_exit_node")};
// The user's own choice for the service's auto-connect; absent: no choice recorded.
inline const SettingKey<bool> kAutoConnectIntent{QStringLiteral("auto_connect_intent")};
// Start the app when the user logs on.
inline const DefaultedSettingKey<bool> kAutoStartWithOs{{QStringLiteral("auto_start_with_os")}, false};
// The pairing secret shared with the background service; generated on first use.
inline const SettingKey<QString> kServiceSecret{QStringLiteral("service_secret")};
// The address of the server that publishes the app's current version (scheme and host).
inline const SettingKey<QString> kUpdateServer{QStringLiteral("update_server")};

}  // namespace settings_keys
