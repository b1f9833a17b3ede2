#include "widgets/ping_scheduler.h"

#include <algorithm>
#include <numeric>

std::optional<int> PingTimes::averageMs() const {
  if (validMs.isEmpty()) return std::nullopt;
  const qint64 sum = std::accumulate(validMs.begin(), validMs.end(), qint64{0});
  return static_cast<int>(sum / validMs.size());
}

std::shared_ptr<PingScheduler> PingScheduler::create(IcmpPingFactory& factory, int maxRunning, PingSettings settings) {
  return std::shared_ptr<PingScheduler>(new PingScheduler(factory, maxRunning, settings));
}

PingScheduler::PingScheduler(IcmpPingFactory& factory, int maxRunning, PingSettings settings)
    : factory_(factory), settings_(settings), slots_(maxRunning) {}

QCoro::Task<std::optional<PingTimes>> PingScheduler::check(QString host, PingObserver observer) {
  return run(shared_from_this(), std::move(host), std::move(observer), round_);
}

void PingScheduler::supersedeWaiting() {
  ++round_;
}

void PingScheduler::stopAll() {
  const std::shared_ptr<PingScheduler> keepAlive = shared_from_this();
  stopped_ = true;
  // The waiting ones first, so that no slot freed by a running check is handed to one of them.
  slots_.cancelWaiting();
  // Each stop resumes its check, which ends and leaves running_; the copies keep every check
  // alive until its stop() has returned.
  const std::vector<std::shared_ptr<IcmpPing>> running = running_;
  for (const std::shared_ptr<IcmpPing>& ping : running) ping->stop();
}

QCoro::Task<std::optional<PingTimes>> PingScheduler::run(std::shared_ptr<PingScheduler> self, QString host,
                                                         PingObserver observer, quint64 round) {
  const async::Semaphore::Permit slot = co_await self->slots_.acquire();
  if (!slot.holdsSlot() || self->stopped_ || round != self->round_) co_return std::nullopt;

  if (observer.started) observer.started();
  const std::shared_ptr<IcmpPing> ping = self->factory_.create(host, self->settings_);
  self->running_.push_back(ping);
  self->peakRunning_ = std::max(self->peakRunning_, self->running());
  struct Unregister {
    PingScheduler* scheduler;
    IcmpPing* ping;
    ~Unregister() {
      std::erase_if(scheduler->running_, [this](const std::shared_ptr<IcmpPing>& entry) { return entry.get() == ping; });
    }
  } unregister{self.get(), ping.get()};

  PingTimes times;
  bool summarised = false;
  while (const std::optional<PingItem> item = co_await ping->next()) {
    if (observer.item) observer.item(*item);
    if (item->summary) summarised = true;
    if (item->reply && item->reply->timeMs && *item->reply->timeMs >= 1) times.validMs.append(*item->reply->timeMs);
  }
  // Stopped before the command ended by itself: no outcome.
  if (!summarised && self->stopped_) co_return std::nullopt;
  co_return times;
}
