#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "async/semaphore.h"
#include "config_manip/pipeline.h"

class HomeLogs;
class HomeSettings;
class HostResolver;
class SettingsStore;
class VpnService;

struct HomeConnectionFacilities {
  VpnService& vpn;
  SettingsStore& store;
  HostResolver& resolver;
};

struct HomeConnectionTimings {
  // Before connecting again after the service was stopped from the error state, and between
  // the stop and the start of a reconnect.
  std::chrono::milliseconds pauseBeforeRestart{1'000};
  config_manip::ProcessingSettings processing;
};

// The tunnel: connecting and disconnecting through the background service, and the status as
// the service reports it and as its log shows it (a handshake since the request: connected; an
// error line first: failed).
//
// Every request is an attempt with its own number. A newer request (connect, stop, clearing,
// quitting) ends the attempt before it: the old one sends nothing more and changes nothing. The
// service's start and stop requests go out one after another in the order they were asked
// for, so a stop pressed while a start is on its way still reaches the service after it. Late
// replies apply only while they are the latest of their kind: a log fetch or a status read that
// was overtaken by a newer one, or by a newer request, is dropped.
//
// The one rule for "Connected": the service's log decides only for the current connect attempt
// of this run of the app, from its mark on and until a stop is asked for (a handshake logged
// after a stop request never counts). Without such an attempt (at start-up, after a stop) the
// service's status report decides, never an old line of its log.
class HomeConnection : public QObject {
  Q_OBJECT
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
  Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
  Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY stateChanged)
  Q_PROPERTY(bool isDisconnecting READ isDisconnecting NOTIFY stateChanged)
  // Why the state is Error, in one line; empty otherwise or when nothing tells.
  Q_PROPERTY(QString errorReason READ errorReason NOTIFY stateChanged)
  Q_PROPERTY(bool reconnectNeeded READ reconnectNeeded NOTIFY reconnectNeededChanged)
  // A connect press is being handled; a second one is ignored meanwhile.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  // The connection state, ordered from least to most active. statusText() is its label.
  enum class State {
    Error,          // "Error": the last attempt failed (the request, or an error line in the log)
    Disconnected,   // "Disconnected": no tunnel
    Reported,       // the service reported a state word of its own, shown capitalised
    Disconnecting,  // "Disconnecting": a stop is on its way
    Connecting,     // "Connecting": a start is on its way or the handshake is awaited
    Connected,      // "Connected": a handshake since the request
  };
  Q_ENUM(State)

  // `documentStored` tells whether the user has a document to connect with.
  HomeConnection(HomeConnectionFacilities facilities, HomeConnectionTimings timings, HomeLogs& logs,
                 HomeSettings& settings, std::function<bool()> documentStored, QObject* parent = nullptr);
  ~HomeConnection() override;

  State state() const { return state_; }
  QString statusText() const;
  bool isConnected() const { return state_ == State::Connected; }
  // A start or a stop is under way.
  bool isConnecting() const { return state_ == State::Connecting || state_ == State::Disconnecting; }
  // A stop is under way, or done but not yet confirmed by the service's status.
  bool isDisconnecting() const { return state_ == State::Disconnecting || stopUnconfirmed_; }
  // The tunnel is up: connected, or a connected tunnel whose stop has not completed yet.
  bool isTunnelUp() const { return state_ == State::Connected || (state_ == State::Disconnecting && stoppingTunnelUp_); }
  const QString& errorReason() const { return errorReason_; }
  bool reconnectNeeded() const { return reconnectNeeded_; }
  bool busy() const { return busy_; }

  // ---- requests ----
  // Never throw; a failure ends in State::Error with a message.
  QCoro::Task<void> connectVpn();
  QCoro::Task<void> disconnectVpn();
  // Only when connected: stop, pause, connect.
  QCoro::Task<void> reconnect();
  // Quitting: ends the running attempt; a tunnel that is up is stopped, one still being set up
  // is left to the service. The shown state stays.
  QCoro::Task<void> stopForQuit();
  // The state of a cleared document: disconnected, no banner.
  void resetAfterClear();

  // ---- the service itself ----
  // The status poll can no longer reach the service, or it belongs to someone else: whatever
  // ran is over, the state is Error for `reason`, and the poll's stand-in reports are ignored
  // until the service is back.
  void serviceLost(const QString& reason);
  bool isServiceLost() const { return serviceLost_; }
  // The service answers this app again (or answered at start-up): its status report, read now,
  // decides the state. Never throws.
  QCoro::Task<void> serviceRegained();

  Q_INVOKABLE void requestConnect();
  Q_INVOKABLE void requestDisconnect();
  Q_INVOKABLE void requestReconnect();
  Q_INVOKABLE void refreshLogs();

  // ---- what the service tells ----
  // A status report of the service (its status stream).
  void applyStatus(const QString& report);
  // Reads the status once and applies it; failures are ignored.
  QCoro::Task<void> pollStatus();
  // Fetches the service log, and reads the status from it when it changed. Never throws.
  QCoro::Task<void> getLogs();
  // Reads the status from the service log's lines since the request.
  void checkConnectionStatus();

  // A choice that the next connect applies changed: while a tunnel is up or being set up, the
  // user is offered a reconnect.
  void markReconnectNeeded();

 signals:
  void stateChanged();
  void reconnectNeededChanged();
  void busyChanged();
  void message(const QString& text);

 private:
  QCoro::Task<void> runConnect(qint64 attempt);
  // A turn to send a start or a stop; the next waiter gets it when the turn is dropped.
  struct Turn {
    std::shared_ptr<async::Semaphore> lane;
    async::Semaphore::Permit permit;
  };
  QCoro::Task<Turn> takeTurn();
  void applyReport(qint64 issue, const QString& report);
  bool superseded(qint64 attempt) const { return attempt != attempt_; }
  qint64 beginAttempt(bool isConnect);
  // Where a request begins in the log; a connect opens the attempt whose log decides, a stop
  // closes it.
  void markAttempt(bool opensAttempt);
  QStringList logsSinceConnectAttempt();
  bool hasRecentHandshake();
  void setState(State state, QString reported = {});
  void setError(QString reason);
  void refreshErrorReason(const QStringList& linesSinceAttempt);
  void setStopUnconfirmed(bool value);
  void setReconnectNeeded(bool value);
  void updateBusy();
  void log(const QString& message);

  HomeConnectionFacilities facilities_;
  HomeConnectionTimings timings_;
  HomeLogs& logs_;
  HomeSettings& settings_;
  std::function<bool()> documentStored_;

  State state_ = State::Disconnected;
  QString reported_;  // the label of State::Reported
  bool stopUnconfirmed_ = false;
  // The stop under way is of a tunnel that was up.
  bool stoppingTunnelUp_ = false;
  QString errorReason_;
  bool serviceLost_ = false;
  bool reconnectNeeded_ = false;
  bool busy_ = false;

  // The running attempt's number, and the one whose connect is being handled (busy).
  qint64 attempt_ = 0;
  std::optional<qint64> connectRunning_;
  // Starts and stops reach the service one after another. Shared with the coroutines that hold
  // a turn, since this object may go while a request runs.
  std::shared_ptr<async::Semaphore> tunnelRequests_ = std::make_shared<async::Semaphore>(1);

  // Where the attempt begins in the service log: its length and the time at the request.
  // attemptMarks_ counts the requests, so that a log fetched before one is known as older.
  qsizetype connectAttemptLogIndex_ = 0;
  std::optional<QDateTime> connectAttemptTime_;
  qint64 attemptMarks_ = 0;
  // A connect of this run marked the log and no stop was asked since: its log decides.
  bool attemptOpen_ = false;

  // Numbers of log fetches and of status reports (a read is numbered when it is sent, a report
  // of the stream when it comes): the last issued, and the newest applied.
  qint64 logFetchesIssued_ = 0;
  qint64 logFetchApplied_ = 0;
  qint64 statusIssued_ = 0;
  qint64 statusApplied_ = 0;
};
