#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <utility>

namespace async {

// Wakes one waiting coroutine, at most once per reset: set() marks the event and resumes the
// waiter on a later pass of the event loop (never inside set()'s caller, which may be a signal
// handler of an object the waiter is about to destroy). A wait can be bounded in time.
//
// Lives in the frame of the coroutine that waits on it; a waiter must not outlive it.
class Event {
 public:
  Event() {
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
      if (limit.count() >= 0) event->timer_.start(limit);
    }
    bool await_resume() const noexcept { return event->set_; }
  };

  void wake() {
    timer_.stop();
    if (!waiter_) return;
    const std::coroutine_handle<> waiter = std::exchange(waiter_, {});
    QMetaObject::invokeMethod(&context_, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }

  QObject context_;  // posted resumptions die with the event
  QTimer timer_;
  std::coroutine_handle<> waiter_;
  bool set_ = false;
};

}  // namespace async
