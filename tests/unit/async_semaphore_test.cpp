// The slot queue: waits served in order, and an owner going away ending every wait at once.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "async/semaphore.h"
#include "support/event_wait.h"

namespace {

using namespace std::chrono_literals;

// Takes a slot, records whether it got one and in which order, and keeps the slot for a turn of
// the event loop when asked to.
QCoro::Task<void> takeSlot(async::Semaphore& seats, std::optional<bool>& gotSlot, std::vector<int>& order, int id,
                           bool holdForATurn) {
  async::Semaphore::Permit permit = co_await seats.acquire();
  gotSlot = permit.holdsSlot();
  order.push_back(id);
  if (permit.holdsSlot() && holdForATurn) {
    async::Event never;
    co_await never.wait(0ms);
  }
}

}  // namespace

TEST(AsyncSemaphore, WaitersAreServedInOrder) {
  async::Semaphore seats(1);
  std::vector<int> order;
  std::optional<bool> got[3];
  for (int id = 0; id < 3; ++id) takeSlot(seats, got[id], order, id, true);
  EXPECT_EQ(order, std::vector<int>{0});
  // The last one still holds its slot for a turn of the loop after it is recorded: wait for it to
  // give the slot back too, so that no coroutine outlives the locals it refers to.
  ASSERT_TRUE(waitUntil([&] { return order.size() == 3 && seats.freeSlots() == 1; }, 30s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const auto& slot : got) EXPECT_EQ(slot, true);
}

TEST(AsyncSemaphore, CancellingEndsEveryWaitInsideTheCall) {
  async::Semaphore seats(1);
  std::optional<async::Semaphore::Permit> holder;
  [](async::Semaphore& seats, std::optional<async::Semaphore::Permit>& out) -> QCoro::Task<void> {
    out = co_await seats.acquire();
  }(seats, holder);
  ASSERT_TRUE(holder && holder->holdsSlot());

  std::vector<int> order;
  std::optional<bool> handedOver;
  std::optional<bool> waiting;
  takeSlot(seats, handedOver, order, 1, false);
  takeSlot(seats, waiting, order, 2, false);
  // The holder lets go: the first waiter is handed the slot, its resumption still on its way.
  holder.reset();
  EXPECT_TRUE(order.empty());

  seats.cancelWaiting();
  EXPECT_EQ(handedOver, true);  // it had the slot already
  EXPECT_EQ(waiting, false);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(seats.freeSlots(), 1);
  // The wake-up that was on its way finds nothing more to resume.
  spinFor(50ms);
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(seats.freeSlots(), 1);
}
