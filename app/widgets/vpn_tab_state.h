#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/ping.h"

class PingScheduler;

// What the VPN tab is handed by the home page.
struct VpnTabInputs {
  bool isConnected = false;
  bool isConnecting = false;
  // The loaded configuration document as JSON text; none without one.
  std::optional<QString> configJson;
};

// The period of the server check; tests shorten it.
struct VpnTabTimings {
  std::chrono::milliseconds serverCheckPeriod{10'000};
};

// The state of the VPN tab while it is on screen: the Connect/Disconnect button and the check
// of the Orlimo Server (the mesh's lighthouse with the lowest address) by ICMP through the
// tunnel, at once and then every serverCheckPeriod while connected and the application is
// active. One check at a time; a check's result is dropped when the connection dropped or the
// tab went meanwhile, and the tab's going ends the check's command.
class VpnTabState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by TabStates")
  Q_PROPERTY(bool isConnected READ isConnected WRITE setConnected NOTIFY inputsChanged)
  Q_PROPERTY(bool isConnecting READ isConnecting WRITE setConnecting NOTIFY inputsChanged)
  // Empty text: no document.
  Q_PROPERTY(QString configJson READ configJsonText WRITE setConfigJsonText NOTIFY inputsChanged)
  Q_PROPERTY(QString connectButtonLabel READ connectButtonLabel NOTIFY inputsChanged)
  Q_PROPERTY(QString connectButtonIcon READ connectButtonIcon NOTIFY inputsChanged)
  Q_PROPERTY(ServerPingStatus serverPingStatus READ serverPingStatus NOTIFY serverStatusChanged)
  Q_PROPERTY(int serverLatencyMs READ serverLatencyOrMinusOne NOTIFY serverStatusChanged)
  Q_PROPERTY(QString serverStatusText READ serverStatusText NOTIFY serverStatusChanged)

 public:
  enum class ServerPingStatus { Idle, Pinging, Success, Failed };
  Q_ENUM(ServerPingStatus)

  // ping must outlive the state.
  VpnTabState(IcmpPingFactory& ping, VpnTabInputs inputs, VpnTabTimings timings = {}, QObject* parent = nullptr);
  ~VpnTabState() override;

  // ---- inputs, handed in again on every change ----
  bool isConnected() const { return isConnected_; }
  bool isConnecting() const { return isConnecting_; }
  void setConnected(bool connected);
  void setConnecting(bool connecting);
  // Takes effect with the next check.
  void setConfigJson(std::optional<QString> configJson);
  QString configJsonText() const { return configJson_.value_or(QString()); }
  void setConfigJsonText(const QString& configJson);
  // The application's lifecycle: active (resumed) or not (inactive, hidden, suspended).
  Q_INVOKABLE void didChangeAppLifecycleState(Qt::ApplicationState state);

  // ---- the button ----
  // "Disconnect" while connected or connecting, else "Connect"; the icon (a Material icon name)
  // is an hourglass while connecting, a stop square when connected, a play triangle otherwise.
  QString connectButtonLabel() const;
  QString connectButtonIcon() const;
  // Always enabled, so that a connection attempt can be cancelled.
  Q_INVOKABLE void pressConnectButton();

  // ---- the server status row (shown only while connected) ----
  ServerPingStatus serverPingStatus() const { return serverPingStatus_; }
  std::optional<int> serverLatencyMs() const { return serverLatencyMs_; }
  int serverLatencyOrMinusOne() const { return serverLatencyMs_.value_or(-1); }
  // Nothing when idle, "Checking...", the latency and "ms" (or "Online"), "Unreachable".
  QString serverStatusText() const;

  // ---- for tests ----
  bool isPingCycleRunning() const { return isPingCycleRunning_; }
  bool isServerCheckScheduled() const { return serverPingTimer_.isActive(); }
  bool isAppActive() const { return isAppActive_; }

 signals:
  void inputsChanged();
  void serverStatusChanged();
  void connectRequested();
  void disconnectRequested();

 private:
  void startPinging();
  void stopPinging();
  QCoro::Task<void> runPingCycle();
  std::optional<QString> serverIp() const;
  void setServerStatus(ServerPingStatus status, std::optional<int> latency);

  std::shared_ptr<PingScheduler> scheduler_;
  VpnTabTimings timings_;
  bool isConnected_ = false;
  bool isConnecting_ = false;
  std::optional<QString> configJson_;
  ServerPingStatus serverPingStatus_ = ServerPingStatus::Idle;
  std::optional<int> serverLatencyMs_;
  QTimer serverPingTimer_;
  bool isPingCycleRunning_ = false;
  bool isAppActive_ = true;
  // Counts disconnects: a check that saw another value when it began is of a connection gone.
  quint64 connectionRound_ = 0;
};
