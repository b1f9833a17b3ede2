#pragma once

#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

namespace async {
namespace detail {

// Suspends until its timer fires. The timer lives in the awaiting coroutine's frame, so a frame
// destroyed while it waits takes the timer with it and is never resumed. (QCoro's signal awaiter
// on QTimer::timeout binds the signal's private tag argument, which Qt passes as a null pointer.)
class TimerAwaiter {
 public:
  explicit TimerAwaiter(std::chrono::milliseconds time) : time_(time) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [waiter] { waiter.resume(); });
    timer_->start(time_);
  }
  void await_resume() const noexcept {}

 private:
  std::chrono::milliseconds time_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace detail

// Resumes the caller after `time` on a later pass of the event loop (0: the next pass).
// Header-only, like the rest of what the core takes from QCoro, so that it builds where only
// QCoro's headers are at hand.
template <typename Rep, typename Period>
QCoro::Task<void> sleepFor(std::chrono::duration<Rep, Period> time) {
  // Named, not a temporary: g++ 12 destroys some temporaries of a co_await expression twice.
  detail::TimerAwaiter pause(std::chrono::duration_cast<std::chrono::milliseconds>(time));
  co_await std::move(pause);
}

}  // namespace async
