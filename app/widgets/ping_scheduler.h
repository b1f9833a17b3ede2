#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "async/semaphore.h"
#include "platform/ping.h"

// The valid reply times of one check, in whole milliseconds, in the order they came. A reply
// counts when it carries a time of at least 1 ms.
struct PingTimes {
  static constexpr int kRequests = 3;
  static constexpr int kNeededForSuccess = 2;

  QList<int> validMs;

  bool reachable() const { return validMs.size() >= kNeededForSuccess; }
  // Sum divided by count, truncated; none without a valid reply.
  std::optional<int> averageMs() const;
};

// What a caller sees of one check while it runs.
struct PingObserver {
  std::function<void()> started;                   // the command is about to start
  std::function<void(const PingItem& item)> item;  // each item, in order
};

// Runs ICMP checks for the screens, at most maxRunning at once: the others wait for a slot and
// start in the order they were asked for. Stopping ends the running checks' commands and drops
// those still waiting, so a screen that goes leaves no process and no waiting check behind.
//
// Held through a shared pointer: each check keeps the scheduler alive until it has ended.
class PingScheduler : public std::enable_shared_from_this<PingScheduler> {
 public:
  // factory must outlive the scheduler.
  static std::shared_ptr<PingScheduler> create(IcmpPingFactory& factory, int maxRunning, PingSettings settings = {});

  // Waits for a slot, then checks host to its end. Gives none when the check was dropped before
  // it started (stopAll, or supersedeWaiting since it was asked for) or stopped while it ran.
  // Throws PingHostError and PingError from the facility.
  QCoro::Task<std::optional<PingTimes>> check(QString host, PingObserver observer = {});

  // Checks asked for until now that still wait for a slot will not run.
  void supersedeWaiting();
  // Ends every running check and drops every waiting one, for good. Their check() tasks end
  // with none inside this call, without waiting for a pass of the event loop (the screen may be
  // going away with the whole program).
  void stopAll();

  int running() const { return static_cast<int>(running_.size()); }
  int peakRunning() const { return peakRunning_; }

 private:
  PingScheduler(IcmpPingFactory& factory, int maxRunning, PingSettings settings);
  static QCoro::Task<std::optional<PingTimes>> run(std::shared_ptr<PingScheduler> self, QString host,
                                                   PingObserver observer, quint64 round);

  IcmpPingFactory& factory_;
  PingSettings settings_;
  async::Semaphore slots_;
  std::vector<std::shared_ptr<IcmpPing>> running_;
  int peakRunning_ = 0;
  quint64 round_ = 0;
  bool stopped_ = false;
};
