#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "platform/nats_client.h"
#include "widgets/config_tab_state.h"
#include "widgets/device_list_state.h"
#include "widgets/vpn_tab_state.h"

class QJSEngine;
class QQmlEngine;

// What the tabs' states work with; all must outlive the screens.
struct TabFacilities {
  VpnService& vpn;
  SettingsStore& store;
  NatsClientFactory natsClients;
  IcmpPingFactory& ping;
  Clipboard& clipboard;
  // A device's Allow/Block choice was stored: the home page offers a reconnect.
  std::function<void()> onAllowedDevicesChanged;
  // Where the app's version.txt is; empty: the installed assets.
  QString assetsDirectory = {};
};

struct TabTimings {
  VpnTabTimings vpnTab;
  DeviceListTimings deviceList;
};

// Makes the C++ states of the VPN tab, the device list and the Config tab for the screens: a tab asks for its
// state when it comes on screen and the state lives as long as the tab's item. The app installs
// one before it loads the screens; QML reaches it as the singleton TabStates.
class TabStates : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  TabStates(TabFacilities facilities, TabTimings timings = {}, QObject* parent = nullptr);
  ~TabStates() override;

  // The one the screens use; the caller keeps ownership. Destroying it uninstalls it.
  static void install(TabStates* states);
  // The installed one; without one (screens loaded on their own), one that makes no states, so
  // the tabs show without their live parts.
  static TabStates* create(QQmlEngine* qml, QJSEngine* js);

  // A state owned by `owner` (the tab's item): it goes when the item goes. Null without
  // facilities.
  Q_INVOKABLE VpnTabState* vpnTab(QObject* owner, bool isConnected, bool isConnecting, const QString& configJson);
  Q_INVOKABLE DeviceListState* deviceList(QObject* owner, const QString& configJson);
  // Empty texts: no document, no exit node. The device list is fetched with the device list's
  // limits.
  Q_INVOKABLE ConfigTabState* configTab(QObject* owner, const QString& configJson, const QString& selectedExitNode);

 private:
  TabStates() = default;

  std::optional<TabFacilities> facilities_;
  TabTimings timings_;
};
