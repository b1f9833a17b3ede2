#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <utility>

namespace async {

// Wakes one waiting coroutine, at most once per reset: set() marks the event and resumes the
// waiter on a later pass of the event loop (never inside set()'s caller, which may be a signal
// handler of an object the waiter is about to destroy). A wait can be bounded in time.
//
// Lives in the frame of the coroutine that waits on it; a waiter must not outlive it.
class Event {
 public:
  // A wait whose limit must not end early (a coarse timer may fire 5 % before it) asks for
  // Qt::PreciseTimer.
  explicit Event(Qt::TimerType timerType = Qt::CoarseTimer) {
    timer_.setTimerType(timerType);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { wake(); });
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool isSet() const { return set_; }
  void set() {
    if (set_) return;
    set_ = true;
    wake();
  }
  // Sets the event and resumes the waiter at once, inside this call, even one whose wake-up is
  // already on its way: for an owner that ends the waits on it as it goes away, when no later
  // pass of the event loop may come. The waiter may run to its end and destroy the event before
  // this returns; nothing of the event is touched after the waiter is resumed.
  void setNow() {
    set_ = true;
    timer_.stop();
    if (const std::coroutine_handle<> waiter = std::exchange(waiter_, {})) waiter.resume();
  }
  // Arms the event for the next wait.
  void reset() { set_ = false; }

  // co_await event.wait(limit): true when the event was set, false when the limit passed first.
  // A negative limit waits without end.
  auto wait(std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) { return Awaiter{this, limit}; }

 private:
  struct Awaiter {
    Event* event;
    std::chrono::milliseconds limit;
    bool await_ready() const noexcept { return event->set_; }
    void await_suspend(std::coroutine_handle<> waiter) {
      event->waiter_ = waiter;
      ++event->waits_;
      if (limit.count() >= 0) event->timer_.start(limit);
    }
    bool await_resume() const noexcept { return event->set_; }
  };

  void wake() {
    timer_.stop();
    if (!waiter_ || wakePostedFor_ == waits_) return;
    // The posted wake-up is for this wait only: one that setNow() already ended, or a later
    // wait, is not resumed by it.
    wakePostedFor_ = waits_;
    QMetaObject::invokeMethod(
        &context_,
        [this, wait = waits_] {
          if (wait != waits_) return;
          if (const std::coroutine_handle<> waiter = std::exchange(waiter_, {})) waiter.resume();
        },
        Qt::QueuedConnection);
  }

  QObject context_;  // posted resumptions die with the event
  QTimer timer_;
  std::coroutine_handle<> waiter_;
  std::uint64_t waits_ = 0;          // suspended waits so far
  std::uint64_t wakePostedFor_ = 0;  // the wait whose wake-up is posted (0: none)
  bool set_ = false;
};

}  // namespace async
