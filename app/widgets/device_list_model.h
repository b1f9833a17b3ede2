#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DeviceListState;
struct DevicePingState;

// The rows of the device list, one per listed device in the order received, read from the
// device list state. Rows are made only when the view asks for them, so a long list costs only
// what is on screen. The state tells the model what changed.
class DeviceListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the rows of a DeviceListState")

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,  // the name, or "Unknown Device"
    HasNameRole,
    IpRole,                // the ip alone (copied by a tap); empty without one
    AddressRole,           // "ip:port" or the ip
    UserRole,
    PublicHostnameRole,
    IsLighthouseRole,
    IsRelayRole,
    IsExitNodeRole,
    HasTunnelRole,         // the tunnel table has an entry for the ip
    TunnelChipTextRole,
    TunnelChipColorRole,
    ResolvedAddressRole,   // "host → address", or empty
    PingStatusRole,        // "none", "pending", "pinging", "success" or "failed"
    PingTooltipRole,       // the average reply time of a successful check
    AllowedRole,
    SwitchShownRole,
    SwitchEnabledRole,
    SwitchLabelRole,       // "Allow" or "Block"
  };
  Q_ENUM(Role)

  explicit DeviceListModel(const DeviceListState& state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // ---- what changed in the state ----
  void beginReplaceRows();
  void endReplaceRows();
  void pingChanged(const QString& ip);
  void allPingsChanged();
  void allowedChanged(const QString& name);
  void tunnelsChanged();

 private:
  const DevicePingState* pingStateFor(const QString& ip) const;
  void rowsChanged(const QList<int>& rows, const QList<int>& roles);

  const DeviceListState& state_;
  QHash<QString, QList<int>> rowsByIp_;
  QHash<QString, QList<int>> rowsByName_;
};
