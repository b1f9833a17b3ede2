#pragma once

#include <algorithm>
#include <deque>
#include <qcoro/qcorotask.h>
#include <utility>

#include "async/event.h"

namespace async {

// Bounds how many coroutines hold a resource at once (for example open sockets). Waiters are
// served in the order they asked. Must outlive every permit and every pending acquire().
class Semaphore {
 public:
  // Holds one slot, or none when its wait was cancelled; gives the slot back when destroyed.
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

    bool holdsSlot() const { return owner_ != nullptr; }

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

  // A permit holding a slot, once one is free; one holding none when cancelWaiting() ended the
  // wait first.
  QCoro::Task<Permit> acquire() {
    if (free_ > 0) {
      --free_;
      co_return Permit(this);
    }
    Waiter waiter;
    waiting_.push_back(&waiter);
    co_await waiter.turn.wait();
    std::erase(handedOver_, &waiter);
    // A slot handed over by a releasing permit passed straight to this waiter.
    co_return waiter.granted ? Permit(this) : Permit();
  }

  // Ends every pending acquire() at once, inside this call, without waiting for a pass of the
  // event loop: a waiter already handed a slot gets its permit, the others a permit holding none.
  // Their coroutines go on inside this call.
  void cancelWaiting() {
    const std::deque<Waiter*> handedOver = std::exchange(handedOver_, {});
    const std::deque<Waiter*> waiting = std::exchange(waiting_, {});
    for (Waiter* waiter : handedOver) waiter->turn.setNow();
    for (Waiter* waiter : waiting) waiter->turn.setNow();
  }

 private:
  struct Waiter {
    Event turn;
    bool granted = false;
  };

  void release() {
    if (waiting_.empty()) {
      ++free_;
      return;
    }
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->granted = true;
    handedOver_.push_back(next);
    next->turn.set();
  }

  int free_;
  std::deque<Waiter*> waiting_;     // in the order they asked
  std::deque<Waiter*> handedOver_;  // given a slot, their resumption on its way
};

}  // namespace async
