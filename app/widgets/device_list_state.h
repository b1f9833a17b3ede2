#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

#include "platform/nats_client.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"
#include "widgets/device_list_model.h"
#include "widgets/device_ping_state.h"

class Clipboard;
class IcmpPingFactory;
class PingScheduler;
class SettingsStore;
class VpnService;

// What the device list works with; all must outlive it.
struct DeviceListServices {
  VpnService& vpn;
  SettingsStore& store;
  NatsClientFactory natsClients;
  IcmpPingFactory& ping;
  Clipboard& clipboard;
};

// The device list's limits and periods, with the values the app runs with; tests shorten them.
struct DeviceListTimings {
  std::chrono::milliseconds tunnelPollPeriod{5'000};
  std::chrono::milliseconds ipCopiedMessage{2'000};
  // Reachability checks running at once; the others wait their turn, in list order.
  int maxRunningPings = 32;
  TessarineService::FetchOptions fetch;
};

// The state of the device list on the Devices tab, for as long as the list is on screen: the
// mesh's devices as the lighthouse publishes them (without this device), folded into the stored
// configuration after every fetch, the live tunnel table of the background service, the
// reachability of each device, and the Allow/Block choices. The rows are in devices().
//
// Everything that waits checks afterwards that the list is still there. Its going ends the
// reachability checks and the tunnel poll under way at once, so that none of them waits on
// after it (a list destroyed with the whole program gets no later pass of the event loop).
class DeviceListState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by TabStates")
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
  Q_PROPERTY(DeviceListModel* devices READ model CONSTANT)

 public:
  // Starts at once: loads the choices, fetches the list, polls the tunnel table now and then
  // every tunnelPollPeriod. configJson is the current configuration document as JSON text.
  DeviceListState(DeviceListServices services, QString configJson, DeviceListTimings timings = {},
                  QObject* parent = nullptr);
  ~DeviceListState() override;

  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  QString errorMessageText() const { return errorMessage_.value_or(QString()); }
  bool hasError() const { return errorMessage_.has_value(); }
  // No device to show (the list view shows "No tessarine devices found").
  bool isEmpty() const { return !devices_ || devices_->empty(); }
  DeviceListModel* model() { return &model_; }

  // The last fetched list, without this device's own entry; none before the first.
  const std::optional<PublicDevices>& devices() const { return devices_; }
  const QHash<QString, DevicePingState>& pingStates() const { return pingStates_; }
  const AllowedDevices& allowedDevices() const { return allowedDevices_; }
  // The choice for a name: false (blocked) without an entry.
  bool isAllowed(const QString& name) const;
  // The tunnel entry for a mesh address; none when the table has none.
  const Document* tunnelFor(const QString& ip) const;
  // The display name of a mesh address: the name of the first listed device with that ip and a
  // name, else the address itself.
  QString deviceNameForIp(const QString& ip) const;
  // The text shown for a failed fetch.
  static QString friendlyError(const QString& errorText);

  // ---- actions of the screen ----
  // Fetches the list again (the header's refresh button, the error view's Retry).
  Q_INVOKABLE void refresh();
  // A tap on a card: copies its ip and says so for ipCopiedMessage.
  Q_INVOKABLE void copyIp(int row);
  // A switch: stores this choice, keeping the others as stored, then asks for a reconnect.
  Q_INVOKABLE void setAllowed(int row, bool allowed);

  // ---- for tests ----
  bool isTunnelPollInFlight() const { return tunnelPollInFlight_; }
  const PingScheduler& pingScheduler() const { return *pings_; }

 signals:
  void changed();
  // A choice was stored: the home page offers a reconnect.
  void allowedDevicesChanged();
  // A transient message for the bottom of the window, shown for the given time.
  void snackBar(const QString& text, int milliseconds);

 private:
  QCoro::Task<void> fetchPublicDevices();
  void storeFoldedConfig(const PublicDevices& list);
  QCoro::Task<void> pollTunnelStatus();
  void pingAllDevices();
  QCoro::Task<void> pingDevice(QString ip);
  void setPingState(const QString& ip, DevicePingState state);
  void setDevices(PublicDevices list);

  // Stopped when the list goes: ends the tunnel poll's request and tells the checks' endings
  // that the list is going (its QPointer still reads as alive inside the destructor).
  std::stop_source going_;
  DeviceListServices services_;
  QString configJson_;
  DeviceListTimings timings_;
  std::shared_ptr<PingScheduler> pings_;
  DeviceListModel model_;
  QTimer tunnelPollTimer_;
  bool tunnelPollInFlight_ = false;

  bool isLoading_ = true;
  std::optional<QString> errorMessage_;
  std::optional<PublicDevices> devices_;
  QHash<QString, DevicePingState> pingStates_;
  AllowedDevices allowedDevices_;
  QHash<QString, bool> allowedByName_;  // the same choices, for lookups by name
  QHash<QString, Document> tunnelsByIp_;
  QHash<QString, QString> nameByIp_;  // deviceNameForIp for the listed devices
};
