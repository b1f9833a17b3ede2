/*
 * Presents the device list state's records to QML as rows and computes each role on demand from
 * the record, the ping states and the tunnel table, all held by the state; the model copies no
 * records. The state calls beginReplaceRows before it swaps its list and endReplaceRows after,
 * which resets the view and rebuilds the ip-to-rows and name-to-rows indexes. The narrower change
 * calls use those indexes, or the whole row range, to emit dataChanged for only the roles that
 * depend on what changed.
 */
#include "widgets/device_list_model.h"

#include "document/text_form.h"
#include "text/printable.h"
#include "widgets/device_card.h"
#include "widgets/device_list_state.h"

namespace {

// The roles each kind of change touches: a ping result refreshes status and tooltip, an
// Allow/Block choice refreshes the switch state and its label.
const QList<int> kPingRoles = {DeviceListModel::PingStatusRole, DeviceListModel::PingTooltipRole};
const QList<int> kAllowedRoles = {DeviceListModel::AllowedRole, DeviceListModel::SwitchLabelRole};
const QList<int> kTunnelRoles = {DeviceListModel::HasTunnelRole, DeviceListModel::TunnelChipTextRole,
                                 DeviceListModel::TunnelChipColorRole, DeviceListModel::ResolvedAddressRole};

QString pingStatusName(const DevicePingState* state) {
  if (!state) return QStringLiteral("none");
  switch (state->status) {
    case PingStatus::pending: return QStringLiteral("pending");
    case PingStatus::pinging: return QStringLiteral("pinging");
    case PingStatus::success: return QStringLiteral("success");
    case PingStatus::failed: return QStringLiteral("failed");
  }
  // Reached only by a status value outside the listed enumerators.
  return QStringLiteral("none");
}

QString pingTooltip(const DevicePingState* state) {
  if (!state) return {};
  switch (state->status) {
    case PingStatus::pinging: return QStringLiteral("Checking...");
    case PingStatus::success:
      // A success without an average reads "Reachable"; an average of 42 reads "Average ping:
      // 42ms".
      return state->averageMs ? QStringLiteral("Average ping: %1ms").arg(*state->averageMs) : QStringLiteral("Reachable");
    case PingStatus::failed: return QStringLiteral("Unreachable");
    case PingStatus::pending: return {};
  }
  return {};
}

}  // namespace

DeviceListModel::DeviceListModel(const DeviceListState& state, QObject* parent) : QAbstractListModel(parent), state_(state) {}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  // Before the first fetch the state has no list, so there are no rows; a flat list gives no
  // children to a valid parent.
  if (parent.isValid() || !state_.devices()) return 0;
  return static_cast<int>(state_.devices()->size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end can be asked for while a reset is under way; they give an empty value.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // The texts of the peers' records and of the tunnel table show their controls instead of
  // obeying them; the ip itself stays as it is, for copying.
  using text::shownLine;
  const Document& record = (*state_.devices())[static_cast<size_t>(index.row())];
  using document::fieldText;
  // Read once, because the ping roles and the tunnel roles both look up by the ip.
  const QString ip = fieldText(record, "ip");
  switch (role) {
    case Qt::DisplayRole:
    case NameRole: return shownLine(device_card::displayName(record));
    case HasNameRole: return !fieldText(record, "name").isEmpty();
    case IpRole: return ip;
    case AddressRole: return shownLine(device_card::addressText(record));
    case UserRole: return shownLine(fieldText(record, "user"));
    case PublicHostnameRole: return shownLine(fieldText(record, "publicHostname"));
    case IsLighthouseRole: return document::flagSet(record, "isLighthouse");
    case IsRelayRole: return document::flagSet(record, "isRelay");
    case IsExitNodeRole: return document::flagSet(record, "isExitNode");
    case PingStatusRole: return pingStatusName(pingStateFor(ip));
    case PingTooltipRole: return pingTooltip(pingStateFor(ip));
    case AllowedRole: return state_.isAllowed(fieldText(record, "name"));
    case SwitchShownRole: return device_card::hasSwitch(record);
    case SwitchEnabledRole: return device_card::switchEnabled(record);
    case SwitchLabelRole:
      return state_.isAllowed(fieldText(record, "name")) ? QStringLiteral("Allow") : QStringLiteral("Block");
    default: break;
  }
  // Only roles not answered above reach this point, so the tunnel lookup is made for them alone; a
  // record without an ip has no tunnel.
  const Document* tunnel = ip.isEmpty() ? nullptr : state_.tunnelFor(ip);
  switch (role) {
    case HasTunnelRole: return tunnel != nullptr;
    case TunnelChipTextRole:
    case TunnelChipColorRole: {
      // Without a tunnel entry the role still answers in its own type: an empty string or an
      // invalid colour.
      if (!tunnel) return role == TunnelChipTextRole ? QVariant(QString()) : QVariant(QColor());
      // Relays are named through the state's ip-to-name map; an ip with no named record is shown
      // as the ip itself.
      const auto chip = device_card::tunnelChip(*tunnel, [this](const QString& relay) { return state_.deviceNameForIp(relay); });
      return role == TunnelChipTextRole ? QVariant(shownLine(chip.text)) : QVariant(chip.colour);
    }
    case ResolvedAddressRole: return tunnel ? shownLine(device_card::resolvedAddressLine(*tunnel)) : QString();
    default: return {};
  }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
  return {
      {NameRole, "name"},
      {HasNameRole, "hasName"},
      {IpRole, "ip"},
      {AddressRole, "address"},
      {UserRole, "user"},
      {PublicHostnameRole, "publicHostname"},
      {IsLighthouseRole, "isLighthouse"},
      {IsRelayRole, "isRelay"},
      {IsExitNodeRole, "isExitNode"},
      {HasTunnelRole, "hasTunnel"},
      {TunnelChipTextRole, "tunnelChipText"},
      {TunnelChipColorRole, "tunnelChipColor"},
      {ResolvedAddressRole, "resolvedAddress"},
      {PingStatusRole, "pingStatus"},
      {PingTooltipRole, "pingTooltip"},
      {AllowedRole, "allowed"},
      {SwitchShownRole, "switchShown"},
      {SwitchEnabledRole, "switchEnabled"},
      {SwitchLabelRole, "switchLabel"},
  };
}

const DevicePingState* DeviceListModel::pingStateFor(const QString& ip) const {
  if (ip.isEmpty()) return nullptr;
  const auto state = state_.pingStates().constFind(ip);
  // Points into the state's hash, so it is read at once and never kept past a change to the ping
  // states.
  return state == state_.pingStates().constEnd() ? nullptr : &*state;
}

void DeviceListModel::beginReplaceRows() {
  beginResetModel();
}

void DeviceListModel::endReplaceRows() {
  rowsByIp_.clear();
  rowsByName_.clear();
  if (state_.devices()) {
    int row = 0;
    for (const Document& record : *state_.devices()) {
      const QString ip = document::fieldText(record, "ip");
      if (!ip.isEmpty()) rowsByIp_[ip].append(row);
      const QString name = document::fieldText(record, "name");
      if (!name.isEmpty()) rowsByName_[name].append(row);
      ++row;
    }
  }
  endResetModel();
}

void DeviceListModel::pingChanged(const QString& ip) {
  // An ip with no row gives an empty list and so no signal.
  rowsChanged(rowsByIp_.value(ip), kPingRoles);
}

void DeviceListModel::allPingsChanged() {
  // Guarded because an empty list would ask for the range 0 to -1.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), kPingRoles);
}

void DeviceListModel::allowedChanged(const QString& name) {
  rowsChanged(rowsByName_.value(name), kAllowedRoles);
}

void DeviceListModel::tunnelsChanged() {
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), kTunnelRoles);
}

void DeviceListModel::rowsChanged(const QList<int>& rows, const QList<int>& roles) {
  // One signal per row, because the rows of one ip or name need not be next to each other.
  for (const int row : rows) emit dataChanged(index(row), index(row), roles);
}
