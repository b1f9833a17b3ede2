/*
 * Builds the C++ state object for each tab of the QML screens from one installed instance that
 * holds the shared facilities and timings. QML reaches the instance through create(), which
 * returns the installed one or else an engine-parented instance without facilities, whose factory
 * methods all return null. Each factory method parents the new state to the tab's item and marks
 * it C++-owned, so the item's destruction deletes it and the QML collector never does. install()
 * has to run before the engine first asks for the singleton, and destroying the installed instance
 * clears the global pointer.
 */
#include "widgets/tab_states.h"

#include <QQmlEngine>
#include <QtGlobal>

namespace {

// The instance create() hands to QML: null until install(), and null again once that instance is
// destroyed.
TabStates* installed = nullptr;

// The tab's item owns the state; the QML engine must never collect it.
template <typename State>
State* ownedBy(QObject* owner, State* state) {
  // Qt deletes an object's children with it, so the state goes when the tab's item goes.
  state->setParent(owner);
  // Without this, an object returned from a Q_INVOKABLE method would get JavaScript ownership and
  // could be collected while its item still holds it.
  QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
  return state;
}

}  // namespace

TabStates::TabStates(TabFacilities facilities, TabTimings timings, QObject* parent)
    : QObject(parent), facilities_(std::move(facilities)), timings_(timings) {}

TabStates::~TabStates() {
  // Only the installed instance clears the global, so create() never returns a destroyed object.
  if (installed == this) installed = nullptr;
}

void TabStates::install(TabStates* states) {
  installed = states;
}

TabStates* TabStates::create(QQmlEngine* qml, QJSEngine*) {
  if (installed) {
    // The engine takes ownership of a singleton returned from create() unless told otherwise; this
    // keeps it from deleting the app's instance.
    QQmlEngine::setObjectOwnership(installed, QQmlEngine::CppOwnership);
    return installed;
  }
  qWarning("TabStates: none installed; the tabs show without their live parts");
  // The private default constructor leaves facilities_ empty, so every factory method on this
  // instance returns null.
  auto* unavailable = new TabStates();
  unavailable->setParent(qml);  // lives as long as that engine
  QQmlEngine::setObjectOwnership(unavailable, QQmlEngine::CppOwnership);
  return unavailable;
}

VpnTabState* TabStates::vpnTab(QObject* owner, bool isConnected, bool isConnecting, const QString& configJson) {
  if (!facilities_) return nullptr;
  const std::optional<QString> document = configJson.isEmpty() ? std::nullopt : std::optional<QString>(configJson);
  return ownedBy(owner, new VpnTabState(facilities_->ping, VpnTabInputs{isConnected, isConnecting, document}, timings_.vpnTab));
}

DeviceListState* TabStates::deviceList(QObject* owner, const QString& configJson) {
  if (!facilities_) return nullptr;
  auto* state = new DeviceListState(DeviceListServices{facilities_->vpn, facilities_->store, facilities_->natsClients,
                                                       facilities_->ping, facilities_->clipboard},
                                    configJson, timings_.deviceList);
  if (facilities_->onAllowedDevicesChanged) {
    // Every device list made here reports to the one callback; using this as the context drops the
    // connection when TabStates is destroyed.
    connect(state, &DeviceListState::allowedDevicesChanged, this, [this] { facilities_->onAllowedDevicesChanged(); });
  }
  return ownedBy(owner, state);
}

ConfigTabState* TabStates::configTab(QObject* owner, const QString& configJson, const QString& selectedExitNode) {
  if (!facilities_) return nullptr;
  const auto noneIfEmpty = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
  ConfigTabOptions options;
  // The Config tab fetches with the device list's fetch timing; its own options carry no separate
  // value.
  options.fetch = timings_.deviceList.fetch;
  options.assetsDirectory = facilities_->assetsDirectory;
  return ownedBy(owner, new ConfigTabState(ConfigTabServices{facilities_->store, facilities_->natsClients},
                                           noneIfEmpty(configJson), noneIfEmpty(selectedExitNode), options));
}
