// The device list: the fetch and its folding into the stored configuration, the tunnel table
// poll, the Allow/Block choices and the taps. The reachability checks are in
// device_list_pings.cpp.
#include "widgets/device_list_state.h"

#include <QPointer>
#include <QRegularExpression>

#include "config_manip/public_devices_config.h"
#include "console.h"
#include "document/text_form.h"
#include "error_text.h"
#include "platform/clipboard.h"
#include "widgets/device_card.h"
#include "services/vpn_service.h"
#include "text/printable.h"
#include "widgets/ping_scheduler.h"

namespace {

void printDevicesLine(const QString& message) {
  console::printLine(QStringLiteral("[Devices] ") + message);
}

}  // namespace

// Reads the stored choices, then starts the first fetch and tunnel poll and the poll timer. The
// coroutines are not awaited and each runs until its first suspension.
DeviceListState::DeviceListState(DeviceListServices services, QString configJson, DeviceListTimings timings,
                                 QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      configJson_(std::move(configJson)),
      timings_(timings),
      pings_(PingScheduler::create(services_.ping, timings_.maxRunningPings)),
      model_(*this) {
  // The choices first: a fetch that ends later adds its defaults to them.
  allowedDevices_ = ConfigService::loadAllowedDevices(services_.store);
  // A QString-keyed mirror of the choices, for the model's lookups by name.
  for (const auto& [name, allowed] : allowedDevices_) allowedByName_.insert(QString::fromStdString(name), allowed);
  fetchPublicDevices();
  pollTunnelStatus();
  tunnelPollTimer_.setInterval(timings_.tunnelPollPeriod);
  connect(&tunnelPollTimer_, &QTimer::timeout, this, [this] { pollTunnelStatus(); });
  tunnelPollTimer_.start();
}

DeviceListState::~DeviceListState() {
  // Coroutines that resume after destruction see the stop and return without touching members;
  // stopAll ends the scheduler's checks.
  going_.request_stop();
  pings_->stopAll();
}

bool DeviceListState::isAllowed(const QString& name) const {
  // A name with no choice counts as blocked.
  return allowedByName_.value(name, false);
}

const Document* DeviceListState::tunnelFor(const QString& ip) const {
  const auto entry = tunnelsByIp_.constFind(ip);
  return entry == tunnelsByIp_.constEnd() ? nullptr : &*entry;
}

QString DeviceListState::deviceNameForIp(const QString& ip) const {
  return nameByIp_.value(ip, ip);
}

QString DeviceListState::friendlyError(const QString& errorText) {
  // A fetch with no lighthouse gets advice. Other texts lose a leading "Exception:", so
  // "Exception: timeout" becomes "timeout".
  if (errorText.contains(QStringLiteral("No lighthouse IP found"))) {
    return QStringLiteral("No lighthouse configured yet. Connect to the VPN first, then retry.");
  }
  static const QRegularExpression exceptionPrefix(QStringLiteral("^Exception:\\s*"));
  QString text = errorText;
  return text.replace(exceptionPrefix, QString());
}

void DeviceListState::refresh() {
  fetchPublicDevices();
}

void DeviceListState::copyIp(int row) {
  // QML hands in row numbers, which may belong to a list that has since been replaced, so the
  // bounds are checked here.
  if (!devices_ || row < 0 || row >= static_cast<int>(devices_->size())) return;
  const QString ip = document::fieldText((*devices_)[static_cast<size_t>(row)], "ip");
  if (ip.isEmpty()) return;  // cards without an ip do not react to taps
  services_.clipboard.setText(ip);
  emit snackBar(QStringLiteral("IP copied: ") + text::shownLine(ip), static_cast<int>(timings_.ipCopiedMessage.count()));
}

void DeviceListState::setAllowed(int row, bool allowed) {
  if (!devices_ || row < 0 || row >= static_cast<int>(devices_->size())) return;
  const Document& record = (*devices_)[static_cast<size_t>(row)];
  const QString name = document::fieldText(record, "name");
  if (name.isEmpty() || !device_card::hasSwitch(record)) return;  // no switch, or a disabled one

  // Both maps are updated, so a later setDevices sees this choice and adds no default over it.
  allowedDevices_[name.toStdString()] = allowed;
  allowedByName_.insert(name, allowed);
  model_.allowedChanged(name);
  // Only this choice is written, in one locked step on the stored map: a choice made meanwhile
  // elsewhere (the command-line companion) is kept. A name without an entry counts as blocked,
  // so the defaults held here need no storing.
  try {
    ConfigService::setDeviceAllowed(services_.store, name, allowed);
  } catch (const std::exception& error) {
    console::printLine(QStringLiteral("Error saving allowed devices: ") + errorText(error));
  }
  emit allowedDevicesChanged();
  console::printLine(QStringLiteral("[Device] %1 (%1) is now %2")
                         .arg(name, allowed ? QStringLiteral("allowed") : QStringLiteral("blocked")));
}

void DeviceListState::setDevices(PublicDevices list) {
  model_.beginReplaceRows();
  devices_ = std::move(list);
  nameByIp_.clear();
  for (const Document& record : *devices_) {
    const auto name = record.find("name");
    // Only non-empty string names count. The first record with a given ip keeps it, so a later
    // duplicate does not rename it.
    if (name == record.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
    const QString ip = document::fieldText(record, "ip");
    if (!nameByIp_.contains(ip)) nameByIp_.insert(ip, QString::fromStdString(name->get<std::string>()));
  }
  // Devices never chosen for are blocked; the default is stored with the next choice.
  for (const Document& record : *devices_) {
    // A default is added only for names with no choice yet, so loaded and earlier choices stay.
    const QString name = document::fieldText(record, "name");
    if (name.isEmpty() || allowedByName_.contains(name)) continue;
    allowedDevices_[name.toStdString()] = false;
    allowedByName_.insert(name, false);
  }
  model_.endReplaceRows();
}

QCoro::Task<void> DeviceListState::fetchPublicDevices() {
  printDevicesLine(QStringLiteral("Fetching public devices..."));
  isLoading_ = true;
  errorMessage_.reset();
  // Old results are dropped, so cards show no status until the new round starts.
  pingStates_.clear();
  model_.allPingsChanged();
  emit changed();

  // The fetch is awaited, and the state may be destroyed meanwhile; members are used only after
  // checking this pointer.
  const QPointer<DeviceListState> self(this);
  // Copied, so the fetch and the own-name lookup read the document as it was when the fetch began.
  const QString configJson = configJson_;
  PublicDevices list;
  try {
    list = co_await TessarineService::fetchPublicDevices(printDevicesLine, configJson, services_.store,
                                                         services_.natsClients, timings_.fetch);
    const Document config = document::parseJson(configJson);
    if (!config.is_object()) throw std::runtime_error("The configuration is not a JSON object");
    const auto own = config.find("tsrn_device_name");
    if (own != config.end() && own->is_string() && !own->get_ref<const std::string&>().empty()) {
      const QString ownName = QString::fromStdString(own->get<std::string>());
      // The device's own record is removed by name, leaving only peers. A document that is not a
      // JSON object turns even a good fetch into an error.
      std::erase_if(list, [&](const Document& record) { return document::fieldText(record, "name") == ownName; });
    }
  } catch (const std::exception& error) {
    printDevicesLine(QStringLiteral("Error fetching public devices: ") + errorText(error));
    // On error the previous device list stays on screen with the message.
    if (!self) co_return;
    errorMessage_ = text::shownText(friendlyError(errorText(error)));
    isLoading_ = false;
    emit changed();
    co_return;
  }
  if (!self) co_return;
  setDevices(list);
  isLoading_ = false;
  emit changed();

  // The list is shown first, then folded into the stored configuration, and only then checked for
  // reachability.
  storeFoldedConfig(list);
  pingAllDevices();
}

void DeviceListState::storeFoldedConfig(const PublicDevices& list) {
  // An empty list never overwrites the stored configuration.
  if (list.empty()) {
    printDevicesLine(QStringLiteral("Empty device list, keeping the existing configuration"));
    return;
  }
  try {
    printDevicesLine(QStringLiteral("Applying public devices configuration..."));
    const QString updated = config_manip::applyPublicDevicesConfig(configJson_, list, printDevicesLine);
    // A failure here is only logged; the list already shown stays.
    ConfigService::updateConfigDirectly(services_.store, updated);
    printDevicesLine(QStringLiteral("Configuration updated successfully"));
  } catch (const std::exception& error) {
    printDevicesLine(QStringLiteral("Error updating config: ") + errorText(error));
  }
}

QCoro::Task<void> DeviceListState::pollTunnelStatus() {
  // A stalled service answers after its 30 s limit: one request at a time, ticks meanwhile skipped.
  if (tunnelPollInFlight_) co_return;
  // Set before the first await and cleared on each path that ends with the state still alive.
  tunnelPollInFlight_ = true;
  const std::stop_token going = going_.get_token();
  VpnService& vpn = services_.vpn;
  QHash<QString, Document> table;
  try {
    const QString text = co_await vpn.getTunnelStatus(going);
    // When the state is going, nothing else is touched.
    if (going.stop_requested()) co_return;
    const Document reply = document::parseJson(text);
    if (!reply.is_object()) throw std::runtime_error("The tunnel table is not a JSON object");
    const auto tunnels = reply.find("tunnels");
    // An absent or null tunnels field gives an empty table, which clears every chip.
    if (tunnels != reply.end() && !tunnels->is_null()) {
      if (!tunnels->is_array()) throw std::runtime_error("The tunnel table's tunnels is not a list");
      for (const Document& entry : *tunnels) {
        // Entries that are not objects or have no vpnIp are skipped; a later entry with the same
        // ip replaces an earlier one.
        if (!entry.is_object()) continue;
        const auto vpnIp = entry.find("vpnIp");
        if (vpnIp == entry.end() || vpnIp->is_null()) continue;
        table.insert(document::textForm(*vpnIp), entry);
      }
    }
  } catch (const std::exception& error) {
    console::printLine(QStringLiteral("[Tunnels] Error polling tunnel status: ") + errorText(error));
    if (!going.stop_requested()) tunnelPollInFlight_ = false;
    co_return;
  }
  tunnelPollInFlight_ = false;
  // The table is replaced whole, and only on success; after an error the previous table stays.
  tunnelsByIp_ = std::move(table);
  model_.tunnelsChanged();
}
