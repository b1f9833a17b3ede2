// The reachability checks of the device list: every listed device with an ip after each fetch,
// through the ping scheduler, which runs a bounded number at once in list order.
#include "console.h"
#include "document/text_form.h"
#include "error_text.h"
#include "widgets/device_list_state.h"
#include "widgets/ping_scheduler.h"

namespace {

void printPingLine(const QString& message) {
  console::printLine(QStringLiteral("[Ping] ") + message);
}

// The console lines of one item of a check.
void printItem(const QString& ip, const PingItem& item) {
  printPingLine(ip + QStringLiteral(" - Response: ") + (item.reply ? item.reply->toString() : QStringLiteral("null")));
  if (!item.reply) {
    printPingLine(ip + QStringLiteral(" - Failed: ") + (item.failure ? item.failure->toString() : QStringLiteral("null")));
    return;
  }
  const std::optional<int> time = item.reply->timeMs;
  // A missing time or one under 1 ms is only logged here; the final state comes from the PingTimes
  // the check returns.
  if (!time || *time < 1) {
    printPingLine(ip + QStringLiteral(" - Invalid ping time: ") + (time ? QString::number(*time) : QStringLiteral("null")) +
                  QStringLiteral("ms (treating as failure)"));
    return;
  }
  printPingLine(ip + QStringLiteral(" - Success: %1ms").arg(*time));
}

}  // namespace

void DeviceListState::pingAllDevices() {
  // Without a list or with an empty one, no round starts and the ping states stay as the fetch
  // cleared them.
  if (!devices_ || devices_->empty()) return;
  printPingLine(QStringLiteral("Starting to ping %1 devices").arg(devices_->size()));
  QStringList addresses;
  for (const Document& record : *devices_) {
    const auto ip = record.find("ip");
    // Records without an ip, or with a null one, get no check and keep the "none" status.
    if (ip == record.end() || ip->is_null()) continue;
    addresses << document::textForm(*ip);
    printPingLine(QStringLiteral("Initializing ping for device: ") + addresses.back());
    // Every checked device shows "pinging" before any check starts, even those that wait in the
    // scheduler's queue.
    pingStates_.insert(addresses.back(), DevicePingState{PingStatus::pinging, std::nullopt});
  }
  model_.allPingsChanged();
  // Checks of an earlier fetch that have not started yet are made again by this round.
  pings_->supersedeWaiting();
  for (const QString& ip : addresses) pingDevice(ip);
}

QCoro::Task<void> DeviceListState::pingDevice(QString ip) {
  const std::stop_token going = going_.get_token();
  // The shared copy keeps the scheduler alive while this coroutine waits, even if the state is
  // destroyed meanwhile.
  const std::shared_ptr<PingScheduler> pings = pings_;
  PingObserver observer;
  observer.started = [ip] { printPingLine(QStringLiteral("Starting ICMP ping for ") + ip); };
  observer.item = [ip](const PingItem& item) { printItem(ip, item); };
  try {
    const std::optional<PingTimes> times = co_await pings->check(ip, observer);
    // The stop token is checked before setPingState because the state may be gone once the await
    // returns.
    if (!times || going.stop_requested()) co_return;  // dropped, or the list is going
    if (!times->reachable()) {
      printPingLine(QStringLiteral("%1 - Insufficient successful pings (%2/%3), marking as unreachable")
                        .arg(ip)
                        .arg(times->validMs.size())
                        .arg(PingTimes::kRequests));
      setPingState(ip, {PingStatus::failed, std::nullopt});
    } else {
      // Reachable results normally carry an average; without one, 0 is shown.
      const int average = times->averageMs().value_or(0);
      printPingLine(QStringLiteral("%1 - Success! Average ping: %2ms from %3/%4 attempts")
                        .arg(ip)
                        .arg(average)
                        .arg(times->validMs.size())
                        .arg(PingTimes::kRequests));
      setPingState(ip, {PingStatus::success, average});
    }
  } catch (const std::exception& error) {
    printPingLine(ip + QStringLiteral(" - Unexpected error: ") + errorText(error));
    // The same guard as above: an error after the list has gone touches nothing.
    if (!going.stop_requested()) setPingState(ip, {PingStatus::failed, std::nullopt});
  }
}

// Replaces any earlier state of the ip and refreshes only the rows with that ip.
void DeviceListState::setPingState(const QString& ip, DevicePingState state) {
  pingStates_.insert(ip, state);
  model_.pingChanged(ip);
}
