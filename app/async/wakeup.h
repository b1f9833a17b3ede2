#pragma once

#include <QTimer>
#include <coroutine>
#include <utility>

// Lets one coroutine wait until other code (a socket's signal, a timer) says it may go on.
// The waiter is resumed from the event loop, never from inside wake(): the code that wakes it
// may be in the middle of a socket's signal, and the waiter may then close or destroy that
// socket. Only the first wake() counts until reset(). The object must outlive the wait; keep it
// in the waiting frame or in state that the waker shares.
namespace async {

class Wakeup {
 public:
  Wakeup() = default;
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // co_await wakeup.wait(): returns at once when already woken.
  auto wait() { return Awaiter{this}; }

  void wake() {
    if (woken_) return;
    woken_ = true;
    if (std::coroutine_handle<> waiter = std::exchange(waiter_, {})) {
      QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }
  }
  bool woken() const { return woken_; }
  bool waiting() const { return static_cast<bool>(waiter_); }
  // Arms the object for the next wait; only while nobody waits.
  void reset() { woken_ = false; }

 private:
  struct Awaiter {
    Wakeup* wakeup;
    bool await_ready() const noexcept { return wakeup->woken_; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup->waiter_ = waiter; }
    void await_resume() const noexcept {}
  };

  bool woken_ = false;
  std::coroutine_handle<> waiter_;
};

}  // namespace async
