#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "async/semaphore.h"

class HomeLogs;
class LaunchAtStartup;
class SettingsStore;
class VpnService;

// After a manual stop, the service's auto-connect is switched back on this much later.
inline constexpr std::chrono::milliseconds kAutoConnectReenableDelay{10'000};

struct HomeSettingsFacilities {
  VpnService& vpn;
  SettingsStore& store;
  LaunchAtStartup& launcher;
};

// The user's choices as the Config tab shows them: relays, the exit node, the service's
// auto-connect and starting with the session. Each change is stored and kept in step here.
//
// Changes of auto-connect go to the service one after another, and only the latest one issued
// sets the shown value: a reply that arrives after a newer change was asked for is dropped.
class HomeSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool useRelays READ useRelays NOTIFY useRelaysChanged)
  // Empty for no exit node.
  Q_PROPERTY(QString selectedExitNode READ selectedExitNodeText NOTIFY selectedExitNodeChanged)
  Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY autoConnectChanged)
  Q_PROPERTY(bool isAutoConnectBusy READ isAutoConnectBusy NOTIFY autoConnectChanged)
  Q_PROPERTY(bool autoStart READ autoStart NOTIFY autoStartChanged)
  Q_PROPERTY(bool isAutoStartBusy READ isAutoStartBusy NOTIFY autoStartChanged)

 public:
  HomeSettings(HomeSettingsFacilities facilities, std::chrono::milliseconds autoConnectReenableDelay, HomeLogs& logs,
               QObject* parent = nullptr);

  bool useRelays() const { return useRelays_; }
  const std::optional<QString>& selectedExitNode() const { return selectedExitNode_; }
  QString selectedExitNodeText() const { return selectedExitNode_.value_or(QString()); }
  bool autoConnect() const { return autoConnect_; }
  bool isAutoConnectBusy() const { return autoConnectBusy_ > 0; }
  bool autoStart() const { return autoStart_; }
  bool isAutoStartBusy() const { return autoStartBusy_ > 0; }

  // ---- loading at start-up ----
  // Auto-connect (restoring the stored intent) and starting with the session; never throws.
  QCoro::Task<void> loadSettings();
  // Both throw the settings store's errors.
  void loadRelaySetting();
  void loadExitNodeSetting();

  // ---- changes from the Config tab ----
  // Both store the choice (awaited: the store's lock is waited for without holding up the event
  // loop) and then show it; they throw the settings store's errors, before anything changes. An
  // exit node that is not an IP address is refused; the canonical address is stored.
  QCoro::Task<void> toggleUseRelays(bool value);
  QCoro::Task<void> saveExitNodeSetting(std::optional<QString> exitNode);
  QCoro::Task<void> toggleAutoConnect(bool value);
  QCoro::Task<void> toggleAutoStart(bool value);

  Q_INVOKABLE void requestToggleUseRelays(bool value);
  // An empty text means no exit node.
  Q_INVOKABLE void requestSaveExitNode(const QString& exitNode);
  Q_INVOKABLE void requestToggleAutoConnect(bool value);
  Q_INVOKABLE void requestToggleAutoStart(bool value);

  // ---- for a stop and for clearing the document ----
  // Switches the service's auto-connect off for a manual stop when it is on; gives whether it
  // did. The stored intent stays.
  QCoro::Task<bool> suspendAutoConnect();
  // After the re-enable delay, switches auto-connect back on, unless auto-connect was changed
  // in between or `documentStored` says there is no document any more.
  void reenableAutoConnectLater(std::function<bool()> documentStored);
  // Switches auto-connect and starting with the session off; failures are logged.
  QCoro::Task<void> switchOffForClear();
  // The values that belong to no document.
  void resetAfterClear();

 signals:
  void useRelaysChanged();
  void selectedExitNodeChanged();
  void autoConnectChanged();
  void autoStartChanged();
  // A choice that the next connect applies changed (relays or exit node).
  void tunnelChoiceChanged();
  void message(const QString& text);

 private:
  QCoro::Task<void> loadAutoConnectSetting();
  void loadAutoStartSetting();
  QCoro::Task<void> reenableAutoConnect(qint64 suspendedChange, std::function<bool()> documentStored);
  void setAutoConnect(bool value);
  void setAutoStart(bool value);
  void changeAutoConnectBusy(int delta);
  void changeAutoStartBusy(int delta);
  void log(const QString& message);

  HomeSettingsFacilities facilities_;
  std::chrono::milliseconds autoConnectReenableDelay_;
  HomeLogs& logs_;

  bool useRelays_ = true;
  std::optional<QString> selectedExitNode_;
  bool autoConnect_ = false;
  bool autoStart_ = false;
  int autoConnectBusy_ = 0;
  int autoStartBusy_ = 0;
  // Numbers the auto-connect changes; a change applies only while it is the latest.
  qint64 autoConnectChanges_ = 0;
  qint64 autoStartChanges_ = 0;
  // One auto-connect request to the service at a time, in the order they were asked for. Shared
  // with the coroutines that hold a turn, since this object may go while a request runs.
  std::shared_ptr<async::Semaphore> autoConnectRequests_ = std::make_shared<async::Semaphore>(1);
};
