// Connecting and disconnecting, and the status as the service reports it and as its log shows it.
#include "pages/home_connection.h"

#include <QPointer>

#include "async/sleep.h"
#include "error_text.h"
#include "errors.h"
#include "pages/detached_task.h"
#include "pages/error_reason.h"
#include "pages/home_settings.h"
#include "pages/logs/home_logs.h"
#include "pages/logs/service_log.h"
#include "services/config_service.h"
#include "services/vpn_service.h"
#include "text/printable.h"

namespace {

// A status word of the service as shown: first letter in upper case, its controls visible;
// nothing reads as "Disconnected".
QString capitalized(const QString& text) {
  return text.isEmpty() ? QStringLiteral("Disconnected") : text::shownLine(text.left(1).toUpper() + text.mid(1));
}

bool isConnectedReport(const QString& report) {
  return report.compare(QStringLiteral("connected"), Qt::CaseInsensitive) == 0;
}

}  // namespace

HomeConnection::HomeConnection(HomeConnectionFacilities facilities, HomeConnectionTimings timings, HomeLogs& logs,
                               HomeSettings& settings, std::function<bool()> documentStored, QObject* parent)
    : QObject(parent),
      facilities_(facilities),
      timings_(std::move(timings)),
      logs_(logs),
      settings_(settings),
      documentStored_(std::move(documentStored)) {}

HomeConnection::~HomeConnection() = default;

QString HomeConnection::statusText() const {
  switch (state_) {
    case State::Error: return QStringLiteral("Error");
    case State::Disconnected: return QStringLiteral("Disconnected");
    case State::Reported: return reported_;
    case State::Disconnecting: return QStringLiteral("Disconnecting");
    case State::Connecting: return QStringLiteral("Connecting");
    case State::Connected: return QStringLiteral("Connected");
  }
  return {};
}

void HomeConnection::setState(State state, QString reported) {
  if (state != State::Reported) reported.clear();
  const bool reasonGoes = state != State::Error && !errorReason_.isEmpty();
  if (state == state_ && reported == reported_ && !reasonGoes) return;
  state_ = state;
  reported_ = std::move(reported);
  if (reasonGoes) errorReason_.clear();
  emit stateChanged();
}

void HomeConnection::setError(QString reason) {
  // The reason may quote the service's log or a peer: its controls are shown, not obeyed.
  reason = text::shownLine(reason);
  if (state_ == State::Error && reason == errorReason_) return;
  state_ = State::Error;
  reported_.clear();
  errorReason_ = std::move(reason);
  emit stateChanged();
}

void HomeConnection::refreshErrorReason(const QStringList& linesSinceAttempt) {
  if (state_ != State::Error) return;
  // The latest error line tells more than an earlier one, or than the request that failed.
  if (const std::optional<QString> line = error_reason::lastErrorLine(linesSinceAttempt, connectAttemptTime_)) {
    setError(*line);
  }
}

void HomeConnection::setStopUnconfirmed(bool value) {
  if (value == stopUnconfirmed_) return;
  stopUnconfirmed_ = value;
  emit stateChanged();
}

void HomeConnection::setReconnectNeeded(bool value) {
  if (value == reconnectNeeded_) return;
  reconnectNeeded_ = value;
  emit reconnectNeededChanged();
}

void HomeConnection::updateBusy() {
  const bool busy = connectRunning_ == attempt_;
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void HomeConnection::log(const QString& message) {
  logs_.addLog(message);
}

qint64 HomeConnection::beginAttempt(bool isConnect) {
  ++attempt_;
  if (isConnect) connectRunning_ = attempt_;
  updateBusy();
  return attempt_;
}

void HomeConnection::markAttempt(bool opensAttempt) {
  connectAttemptLogIndex_ = logs_.serviceLines().size();
  connectAttemptTime_ = QDateTime::currentDateTime();
  ++attemptMarks_;
  attemptOpen_ = opensAttempt;
}

QCoro::Task<HomeConnection::Turn> HomeConnection::takeTurn() {
  std::shared_ptr<async::Semaphore> lane = tunnelRequests_;
  async::Semaphore::Permit permit = co_await lane->acquire();
  co_return Turn{std::move(lane), std::move(permit)};
}

// ---- requests ----

QCoro::Task<void> HomeConnection::connectVpn() {
  if (!documentStored_()) {
    emit message(QStringLiteral("Please scan a config first"));
    co_return;
  }
  QPointer<HomeConnection> self(this);
  const qint64 attempt = beginAttempt(true);
  co_await runConnect(attempt);
  if (!self) co_return;
  if (connectRunning_ == attempt) connectRunning_.reset();
  updateBusy();
}

QCoro::Task<void> HomeConnection::runConnect(qint64 attempt) {
  QPointer<HomeConnection> self(this);
  const auto gone = [&] { return !self || superseded(attempt); };
  if (state_ == State::Error) {
    setState(State::Connecting);
    attemptOpen_ = false;  // a stop is asked for: nothing of the failed attempt counts any more
    log(QStringLiteral("Connecting from error state - stopping service first..."));
    {
      const Turn turn = co_await takeTurn();
      if (gone()) co_return;
      try {
        co_await facilities_.vpn.disconnect();
      } catch (const std::exception& e) {
        if (self) log(QStringLiteral("Pre-connect stop failed (continuing): ") + errorText(e));
      }
    }
    if (gone()) co_return;
    co_await async::sleepFor(timings_.pauseBeforeRestart);
    if (gone()) co_return;
  }

  markAttempt(true);
  setStopUnconfirmed(false);
  setState(State::Connecting);
  setReconnectNeeded(false);
  log(QStringLiteral("Starting VPN connection..."));

  try {
    const std::optional<QString> stored = ConfigService::loadSavedConfig(facilities_.store);
    if (!stored) throw ServiceFailure("Failed to load configuration from storage");
    log(QStringLiteral("Loaded latest configuration from storage"));
    // Arguments are named first: g++ 12 mishandles temporaries inside a co_await expression.
    LogCallback logLine = [self](const QString& line) {
      if (self) self->log(line);
    };
    QCoro::Task<QString> processing = config_manip::applyAllConfigProcessing(
        facilities_.store, facilities_.resolver, timings_.processing, *stored, settings_.selectedExitNode(), logLine);
    const QString processed = co_await std::move(processing);
    if (gone()) co_return;
    {
      const Turn turn = co_await takeTurn();
      if (gone()) co_return;
      co_await facilities_.vpn.connect(processed);
    }
    if (gone()) co_return;
    co_await getLogs();
    if (gone()) co_return;
    log(QStringLiteral("VPN connection initiated, waiting for handshake..."));
  } catch (const std::exception& e) {
    if (gone()) co_return;
    setError(error_reason::fromException(e));
    log(QStringLiteral("Connection failed: ") + errorText(e));
    emit message(QStringLiteral("Connection failed: ") + errorText(e));
  }
}

QCoro::Task<void> HomeConnection::disconnectVpn() {
  QPointer<HomeConnection> self(this);
  const qint64 attempt = beginAttempt(false);
  const auto gone = [&] { return !self || superseded(attempt); };
  markAttempt(false);
  const State before = state_;
  const QString reportedBefore = reported_;
  const QString reasonBefore = errorReason_;
  stoppingTunnelUp_ = before == State::Connected;
  setState(State::Disconnecting);
  log(QStringLiteral("Stopping VPN connection..."));

  // The stop takes its place among the starts and stops now, before anything else waits.
  const Turn turn = co_await takeTurn();
  if (gone()) co_return;
  const bool suspended = co_await settings_.suspendAutoConnect();
  if (!self) co_return;
  try {
    if (!superseded(attempt)) co_await facilities_.vpn.disconnect();
    if (!self) co_return;
    if (!superseded(attempt)) {
      setState(State::Disconnected);
      setStopUnconfirmed(true);
      setReconnectNeeded(false);
      log(QStringLiteral("VPN disconnected successfully"));
      emit message(QStringLiteral("Disconnected successfully!"));
    }
    if (suspended) settings_.reenableAutoConnectLater(documentStored_);
  } catch (const std::exception& e) {
    if (gone()) co_return;
    // Nothing is known to have changed: the state before the request stands.
    setStopUnconfirmed(false);
    if (before == State::Error) {
      setError(reasonBefore);
    } else {
      setState(before, reportedBefore);
    }
    log(QStringLiteral("Disconnect failed: ") + errorText(e));
    emit message(QStringLiteral("Disconnect failed: ") + errorText(e));
  }
}

QCoro::Task<void> HomeConnection::reconnect() {
  QPointer<HomeConnection> self(this);
  if (!isConnected()) co_return;
  co_await disconnectVpn();
  if (!self) co_return;
  const qint64 afterStop = attempt_;
  co_await async::sleepFor(timings_.pauseBeforeRestart);
  if (!self || afterStop != attempt_) co_return;  // the user asked for something else meanwhile
  co_await connectVpn();
}

QCoro::Task<void> HomeConnection::stopForQuit() {
  QPointer<HomeConnection> self(this);
  beginAttempt(false);
  if (!isConnected()) co_return;
  attemptOpen_ = false;
  const Turn turn = co_await takeTurn();
  if (!self) co_return;
  co_await facilities_.vpn.disconnect();
}

void HomeConnection::resetAfterClear() {
  attemptOpen_ = false;
  setState(State::Disconnected);
  setReconnectNeeded(false);
}

void HomeConnection::serviceLost(const QString& reason) {
  serviceLost_ = true;
  // The service that ran the attempt or the stop is gone: neither sends or says anything more.
  beginAttempt(false);
  attemptOpen_ = false;
  setStopUnconfirmed(false);
  setError(reason);
}

QCoro::Task<void> HomeConnection::serviceRegained() {
  serviceLost_ = false;
  co_await pollStatus();
}

void HomeConnection::requestConnect() {
  if (busy_) return;
  runDetached(connectVpn(), this, [this](const QString& line) { log(line); });
}

void HomeConnection::requestDisconnect() {
  runDetached(disconnectVpn(), this, [this](const QString& line) { log(line); });
}

void HomeConnection::requestReconnect() {
  runDetached(reconnect(), this, [this](const QString& line) { log(line); });
}

void HomeConnection::refreshLogs() {
  runDetached(getLogs(), this, [this](const QString& line) { log(line); });
}

void HomeConnection::markReconnectNeeded() {
  if (!isConnected() && !isConnecting()) return;
  setReconnectNeeded(true);
}

// ---- what the service tells ----

void HomeConnection::applyStatus(const QString& report) {
  applyReport(++statusIssued_, report);
}

QCoro::Task<void> HomeConnection::pollStatus() {
  QPointer<HomeConnection> self(this);
  const qint64 issue = ++statusIssued_;
  const qint64 marks = attemptMarks_;
  try {
    const QString status = co_await facilities_.vpn.getStatus();
    // A read overtaken by a newer report, or sent before the latest request, tells old news.
    if (!self || issue <= statusApplied_ || marks != attemptMarks_) co_return;
    applyReport(issue, status);
  } catch (const std::exception&) {
    // The next poll or status report corrects the status.
  }
}

void HomeConnection::applyReport(qint64 issue, const QString& report) {
  statusApplied_ = std::max(statusApplied_, issue);
  // While the service cannot be asked, the poll's "disconnected" stands in for an answer.
  if (serviceLost_) return;
  const QString shown = capitalized(report);
  const bool connectedReport = isConnectedReport(report);
  const auto showReport = [&] {
    if (shown == QStringLiteral("Disconnected")) {
      setState(State::Disconnected);
    } else if (shown == QStringLiteral("Error")) {
      setError(state_ == State::Error ? errorReason_ : QString());
      refreshErrorReason(logsSinceConnectAttempt());
    } else {
      setState(State::Reported, shown);
    }
  };
  if (isDisconnecting()) {
    // The stop is confirmed by the first report that is not "connected".
    if (!connectedReport) {
      setStopUnconfirmed(false);
      showReport();
    }
  } else if (!connectedReport) {
    // An attempt goes on: the service's word lags behind it (a poll reads "disconnected" until
    // the tunnel is up), until the log shows a handshake or an error, or the user stops it.
    if (state_ != State::Connecting) showReport();
  } else if (isConnected() || (attemptOpen_ ? hasRecentHandshake() : state_ != State::Connecting)) {
    // During an attempt of this run its handshake decides; without one, the service's word.
    setState(State::Connected);
  } else if (state_ != State::Error) {
    // A failed attempt stays failed: the service's process may run without a working tunnel.
    setState(State::Connecting);
  }
  runDetached(getLogs(), this, [this](const QString& line) { log(line); });
}

QStringList HomeConnection::logsSinceConnectAttempt() {
  const QStringList& lines = logs_.serviceLines();
  if (lines.size() < connectAttemptLogIndex_) connectAttemptLogIndex_ = 0;  // the log was cut or restarted
  return lines.mid(connectAttemptLogIndex_);
}

bool HomeConnection::hasRecentHandshake() {
  return service_log::hasHandshake(logsSinceConnectAttempt(), connectAttemptTime_);
}

void HomeConnection::checkConnectionStatus() {
  if (isDisconnecting() || logs_.serviceLines().isEmpty()) return;
  const QStringList lines = logsSinceConnectAttempt();
  if (lines.isEmpty()) return;
  // Before an attempt of this run, and once a stop was asked for, the log decides nothing.
  if (attemptOpen_) {
    if (service_log::hasHandshake(lines, connectAttemptTime_)) {
      setState(State::Connected);
    } else if (state_ == State::Connecting && service_log::hasError(lines, connectAttemptTime_)) {
      setError(QString());
    }
  }
  refreshErrorReason(lines);
}

QCoro::Task<void> HomeConnection::getLogs() {
  QPointer<HomeConnection> self(this);
  const qint64 fetch = ++logFetchesIssued_;
  const qint64 marks = attemptMarks_;
  try {
    const QString text = co_await facilities_.vpn.getLogs();
    // A fetch overtaken by a newer one holds an older log: it must not read as a restart.
    if (!self || fetch <= logFetchApplied_) co_return;
    logFetchApplied_ = fetch;
    if (text.isEmpty()) co_return;
    QStringList lines;
    for (const QString& line : text.split('\n')) {
      if (!line.trimmed().isEmpty()) lines.append(line);
    }
    const HomeLogs::ServiceLogChange change = logs_.updateServiceLog(lines);
    if (change.replaced) {
      // Another log: the service was restarted. It is read from its start; the time window
      // keeps out what was logged before the request.
      connectAttemptLogIndex_ = 0;
    } else {
      // A log bounded in length drops its oldest lines: the attempt still begins at the same line.
      connectAttemptLogIndex_ = std::max<qsizetype>(0, connectAttemptLogIndex_ - change.droppedHead);
    }
    // Fetched before the latest request: every line of it is older than the request.
    if (marks != attemptMarks_) connectAttemptLogIndex_ = lines.size();
    if (change.changed) checkConnectionStatus();
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Error getting logs: ") + errorText(e));
  }
}
