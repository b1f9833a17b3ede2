// The Config tab's settings: loading them at start-up, changing them, and the auto-connect
// suspension around a manual stop.
#include "pages/home_settings.h"

#include <QPointer>

#include "async/sleep.h"
#include "config_manip/exit_node.h"
#include "error_text.h"
#include "pages/detached_task.h"
#include "pages/logs/home_logs.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "services/vpn_service.h"

namespace {

// Gives the word the log lines and messages below use for a switched setting.
QString enabledText(bool value) {
  return value ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

}  // namespace

// autoConnectReenableDelay is how long reenableAutoConnect waits after a manual stop before
// switching auto-connect back on.
HomeSettings::HomeSettings(HomeSettingsFacilities facilities, std::chrono::milliseconds autoConnectReenableDelay,
                           HomeLogs& logs, QObject* parent)
    : QObject(parent), facilities_(facilities), autoConnectReenableDelay_(autoConnectReenableDelay), logs_(logs) {}

void HomeSettings::log(const QString& message) {
  logs_.addLog(message);
}

void HomeSettings::setAutoConnect(bool value) {
  if (autoConnect_ == value) return;
  autoConnect_ = value;
  emit autoConnectChanged();
}

void HomeSettings::setAutoStart(bool value) {
  if (autoStart_ == value) return;
  autoStart_ = value;
  emit autoStartChanged();
}

// Callers pair each +1 with a -1; autoConnectChanged is emitted only when isAutoConnectBusy()
// reads differently after the change, so the screens hear once when the first pending operation
// begins and once when the last one ends.
void HomeSettings::changeAutoConnectBusy(int delta) {
  const bool before = isAutoConnectBusy();
  autoConnectBusy_ += delta;
  if (before != isAutoConnectBusy()) emit autoConnectChanged();
}

void HomeSettings::changeAutoStartBusy(int delta) {
  const bool before = isAutoStartBusy();
  autoStartBusy_ += delta;
  if (before != isAutoStartBusy()) emit autoStartChanged();
}

// ---- loading ----

QCoro::Task<void> HomeSettings::loadSettings() {
  // Both switches count as busy for the whole load, so a user toggle cannot be pressed while the
  // service's answer is still on its way.
  QPointer<HomeSettings> self(this);
  changeAutoConnectBusy(+1);
  changeAutoStartBusy(+1);
  loadAutoStartSetting();  // the store answers at once
  co_await loadAutoConnectSetting();
  // If the object went while awaiting, there is nothing left to release.
  if (!self) co_return;
  changeAutoConnectBusy(-1);
  changeAutoStartBusy(-1);
}

QCoro::Task<void> HomeSettings::loadAutoConnectSetting() {
  QPointer<HomeSettings> self(this);
  // Every operation on auto-connect increments autoConnectChanges_; this load shows its result
  // only if it is still the latest, so a toggle, suspension or clearing started meanwhile wins.
  const qint64 change = ++autoConnectChanges_;
  const std::shared_ptr<async::Semaphore> lane = autoConnectRequests_;
  // The permit is held until the coroutine ends, so this read and any write it makes reach the
  // service in turn with toggles, suspensions and re-enabling on the same lane.
  const async::Semaphore::Permit turn = co_await lane->acquire();
  try {
    bool current = co_await facilities_.vpn.getAutoConnect();
    if (!self) co_return;
    const std::optional<bool> intent = facilities_.store.readBool(settings_keys::kAutoConnectIntent);
    // The stored intent survives a session in which the service lost the setting; for example,
    // intent true and service false switches the service on and shows it as on.
    if (intent.value_or(false) && !current) {
      co_await facilities_.vpn.setAutoConnect(true);
      if (!self) co_return;
      current = true;
      log(QStringLiteral("Restored auto-connect setting after previous session"));
    }
    // The intent is written back so it mirrors what the service now holds, e.g. a missing intent
    // with the service on is stored as true.
    QCoro::Task<void> storing = facilities_.store.writeAsync<bool>(settings_keys::kAutoConnectIntent, current);
    co_await std::move(storing);
    if (!self) co_return;
    if (change == autoConnectChanges_) setAutoConnect(current);
  } catch (const std::exception& e) {
    if (!self) co_return;
    log(QStringLiteral("Error loading auto-connect setting: ") + errorText(e));
    // A failed read or write shows auto-connect as off rather than leaving an unknown state.
    if (change == autoConnectChanges_) setAutoConnect(false);
  }
}

void HomeSettings::loadAutoStartSetting() {
  // Makes any auto-start change counted before this load no longer the latest.
  ++autoStartChanges_;
  try {
    setAutoStart(ConfigService::getAutoStartWithOS(facilities_.store));
  } catch (const std::exception& e) {
    log(QStringLiteral("Error loading auto-start setting: ") + errorText(e));
    setAutoStart(false);
  }
}

void HomeSettings::loadRelaySetting() {
  // Emits useRelaysChanged only when the stored value differs from the one shown.
  const bool value = facilities_.store.read(settings_keys::kUseRelays);
  if (value == useRelays_) return;
  useRelays_ = value;
  emit useRelaysChanged();
}

void HomeSettings::loadExitNodeSetting() {
  const std::optional<QString> value = facilities_.store.readText(settings_keys::kSelectedExitNode);
  if (value == selectedExitNode_) return;
  selectedExitNode_ = value;
  emit selectedExitNodeChanged();
}

// ---- changes ----

QCoro::Task<void> HomeSettings::toggleUseRelays(bool value) {
  QPointer<HomeSettings> self(this);
  // Named first: g++ 12 mishandles temporaries inside a co_await expression.
  QCoro::Task<void> storing = facilities_.store.writeAsync<bool>(settings_keys::kUseRelays, value);
  // The store write comes first: if it throws, the shown value and the signals stay as they were.
  co_await std::move(storing);
  if (!self) co_return;
  if (useRelays_ != value) {
    useRelays_ = value;
    emit useRelaysChanged();
  }
  // Emitted even when the value did not change, so a listener such as the connection's reconnect
  // banner reacts to every choice made.
  emit tunnelChoiceChanged();
  log(QStringLiteral("Use relays ") + enabledText(value));
}

QCoro::Task<void> HomeSettings::saveExitNodeSetting(std::optional<QString> exitNode) {
  QPointer<HomeSettings> self(this);
  if (exitNode) {
    // An address that does not parse throws before anything is stored; a valid one is stored in
    // its canonical form.
    const std::optional<QString> address = config_manip::canonicalExitNode(*exitNode);
    if (!address) throw std::invalid_argument(QStringLiteral("\"%1\" is not an IP address").arg(*exitNode).toStdString());
    exitNode = address;
    QCoro::Task<void> storing = facilities_.store.writeAsync<QString>(settings_keys::kSelectedExitNode, *exitNode);
    co_await std::move(storing);
  } else {
    // No exit node removes the key instead of storing an empty text.
    QCoro::Task<void> removing = facilities_.store.removeAsync({settings_keys::kSelectedExitNode.name});
    co_await std::move(removing);
  }
  if (!self) co_return;
  if (selectedExitNode_ != exitNode) {
    selectedExitNode_ = exitNode;
    emit selectedExitNodeChanged();
  }
  emit tunnelChoiceChanged();
  log(exitNode ? QStringLiteral("Exit node set to: ") + *exitNode : QStringLiteral("No exit node set"));
}

QCoro::Task<void> HomeSettings::toggleAutoConnect(bool value) {
  QPointer<HomeSettings> self(this);
  const qint64 change = ++autoConnectChanges_;
  // Busy is raised before waiting for the lane, so the switch shows busy while an earlier request
  // is still being sent.
  changeAutoConnectBusy(+1);
  {
  const std::shared_ptr<async::Semaphore> lane = autoConnectRequests_;
  const async::Semaphore::Permit turn = co_await lane->acquire();
    // The permit's block ends before the busy count is lowered, so the next waiter may start while
    // this one finishes.
    try {
      co_await facilities_.vpn.setAutoConnect(value);
      if (!self) co_return;
      QCoro::Task<void> storing = facilities_.store.writeAsync<bool>(settings_keys::kAutoConnectIntent, value);
      co_await std::move(storing);
      if (!self) co_return;
      // A newer operation counted meanwhile keeps its own shown value; the log and message still
      // report this change.
      if (change == autoConnectChanges_) setAutoConnect(value);
      log(QStringLiteral("Auto-connect ") + enabledText(value));
      emit message(QStringLiteral("Auto-connect ") + enabledText(value));
      // Connecting by itself is of use only when the app starts with the user's session.
      if (value) runDetached(toggleAutoStart(true), this, [this](const QString& line) { log(line); });
    } catch (const std::exception& e) {
      if (!self) co_return;
      log(QStringLiteral("Error setting auto-connect: ") + errorText(e));
      emit message(QStringLiteral("Error setting auto-connect: ") + errorText(e));
    }
  }
  // Reached after success and after a caught failure alike; an early return means the object is
  // gone and no count remains.
  changeAutoConnectBusy(-1);
}

QCoro::Task<void> HomeSettings::toggleAutoStart(bool value) {
  const qint64 change = ++autoStartChanges_;
  changeAutoStartBusy(+1);
  try {
    // The body runs without suspending; the coroutine form only lets it be run detached like the
    // other toggles.
    ConfigService::setAutoStartWithOS(facilities_.store, facilities_.launcher, value);
    if (change == autoStartChanges_) setAutoStart(value);
    log(QStringLiteral("Auto-start with OS ") + enabledText(value));
    emit message(QStringLiteral("Auto-start with OS ") + enabledText(value));
  } catch (const std::exception& e) {
    log(QStringLiteral("Error setting auto-start: ") + errorText(e));
    emit message(QStringLiteral("Error setting auto-start: ") + errorText(e));
  }
  changeAutoStartBusy(-1);
  co_return;
}

void HomeSettings::requestToggleUseRelays(bool value) {
  runDetached(
      [](QPointer<HomeSettings> self, bool value) -> QCoro::Task<void> {
        try {
          QCoro::Task<void> storing = self->toggleUseRelays(value);
          co_await std::move(storing);
        } catch (const std::exception& e) {
          if (self) self->log(QStringLiteral("Error saving the relay setting: ") + errorText(e));
        }
      }(this, value),
      this, [this](const QString& line) { log(line); });
}

void HomeSettings::requestSaveExitNode(const QString& exitNode) {
  runDetached(
      [](QPointer<HomeSettings> self, std::optional<QString> exitNode) -> QCoro::Task<void> {
        try {
          QCoro::Task<void> storing = self->saveExitNodeSetting(std::move(exitNode));
          co_await std::move(storing);
        } catch (const std::exception& e) {
          if (self) self->log(QStringLiteral("Error saving the exit node: ") + errorText(e));
        }
      }(this, exitNode.isEmpty() ? std::nullopt : std::optional<QString>(exitNode)),
      this, [this](const QString& line) { log(line); });
}

void HomeSettings::requestToggleAutoConnect(bool value) {
  runDetached(toggleAutoConnect(value), this, [this](const QString& line) { log(line); });
}

void HomeSettings::requestToggleAutoStart(bool value) {
  runDetached(toggleAutoStart(value), this, [this](const QString& line) { log(line); });
}

// ---- around a stop, and clearing ----

QCoro::Task<bool> HomeSettings::suspendAutoConnect() {
  QPointer<HomeSettings> self(this);
  // Gives true only when auto-connect was on and the service switched it off; the caller schedules
  // re-enabling only then.
  if (!autoConnect_) co_return false;
  const qint64 change = ++autoConnectChanges_;
  const std::shared_ptr<async::Semaphore> lane = autoConnectRequests_;
  const async::Semaphore::Permit turn = co_await lane->acquire();
  try {
    co_await facilities_.vpn.setAutoConnect(false);
    if (!self) co_return false;
    if (change == autoConnectChanges_) setAutoConnect(false);
    log(QStringLiteral("Auto-connect temporarily disabled"));
    co_return true;
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Error disabling auto-connect: ") + errorText(e));
    co_return false;
  }
}

void HomeSettings::reenableAutoConnectLater(std::function<bool()> documentStored) {
  // The counter captured here is the one suspendAutoConnect left, e.g. 5; if the user toggles
  // meanwhile it becomes 6, and re-enabling is skipped.
  runDetached(reenableAutoConnect(autoConnectChanges_, std::move(documentStored)), this,
              [this](const QString& line) { log(line); });
}

QCoro::Task<void> HomeSettings::reenableAutoConnect(qint64 suspendedChange, std::function<bool()> documentStored) {
  QPointer<HomeSettings> self(this);
  co_await async::sleepFor(autoConnectReenableDelay_);
  // The user's own change in between wins over switching back on.
  if (!self || suspendedChange != autoConnectChanges_ || !documentStored()) co_return;
  const qint64 change = ++autoConnectChanges_;
  const std::shared_ptr<async::Semaphore> lane = autoConnectRequests_;
  const async::Semaphore::Permit turn = co_await lane->acquire();
  try {
    co_await facilities_.vpn.setAutoConnect(true);
    if (!self) co_return;
    if (change == autoConnectChanges_) setAutoConnect(true);
    log(QStringLiteral("Auto-connect re-enabled"));
  } catch (const std::exception& e) {
    if (self) log(QStringLiteral("Error re-enabling auto-connect: ") + errorText(e));
  }
}

// Incrementing the counter first makes any pending load, toggle or re-enabling stop applying its
// result.
QCoro::Task<void> HomeSettings::switchOffForClear() {
  QPointer<HomeSettings> self(this);
  ++autoConnectChanges_;
  {
  const std::shared_ptr<async::Semaphore> lane = autoConnectRequests_;
  const async::Semaphore::Permit turn = co_await lane->acquire();
    try {
      co_await facilities_.vpn.setAutoConnect(false);
    } catch (const std::exception& e) {
      if (self) log(QStringLiteral("Error disabling auto-connect: ") + errorText(e));
    }
  }
  // A failure to switch auto-connect off is only logged; auto-start is still switched off.
  if (!self) co_return;
  ++autoStartChanges_;
  try {
    ConfigService::setAutoStartWithOS(facilities_.store, facilities_.launcher, false);
  } catch (const std::exception& e) {
    log(QStringLiteral("Error disabling auto-start: ") + errorText(e));
  }
}

// Both counters are incremented so late results of earlier operations cannot show a value again;
// the shown settings return to their defaults: no exit node, relays on, both switches off.
void HomeSettings::resetAfterClear() {
  ++autoConnectChanges_;
  ++autoStartChanges_;
  if (selectedExitNode_) {
    selectedExitNode_.reset();
    emit selectedExitNodeChanged();
  }
  if (!useRelays_) {
    useRelays_ = true;
    emit useRelaysChanged();
  }
  setAutoConnect(false);
  setAutoStart(false);
}
