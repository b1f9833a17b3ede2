#pragma once

#include <deque>
#include <qcoro/qcorotask.h>
#include <utility>

#include "async/event.h"

namespace async {

// Bounds how many coroutines hold a resource at once (for example open sockets). Waiters are
// served in the order they asked. Must outlive every permit and every pending acquire().
class Semaphore {
 public:
  // Holds one slot; gives it back when destroyed.
  class Permit {
   public:
    Permit() = default;
    explicit Permit(Semaphore* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Permit() { release(); }

   private:
    void release() {
      if (owner_) std::exchange(owner_, nullptr)->release();
    }
    Semaphore* owner_ = nullptr;
  };

  explicit Semaphore(int capacity) : free_(capacity > 0 ? capacity : 1) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  int freeSlots() const { return free_; }

  QCoro::Task<Permit> acquire() {
    if (free_ > 0) {
      --free_;
      co_return Permit(this);
    }
    Event handedOver;
    waiters_.push_back(&handedOver);
    co_await handedOver.wait();
    co_return Permit(this);  // the releasing permit passed its slot straight to this waiter
  }

 private:
  void release() {
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    Event* next = waiters_.front();
    waiters_.pop_front();
    next->set();
  }

  int free_;
  std::deque<Event*> waiters_;
};

}  // namespace async
