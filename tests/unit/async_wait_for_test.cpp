/*
 * Checks that async::waitFor gives back a coroutine's value after a 10 ms sleep, and rethrows an
 * exception the coroutine raises after awaiting.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "async/sleep.h"
#include "async/wait_for.h"

namespace {

QCoro::Task<int> answerLater(int value) {
  co_await async::sleepFor(std::chrono::milliseconds(10));
  co_return value;
}

QCoro::Task<int> failLater() {
  co_await answerLater(0);
  throw std::runtime_error("boom");
}

}  // namespace

TEST(AsyncWaitFor, GivesTheResultAndRethrowsTheError) {
  EXPECT_EQ(async::waitFor(answerLater(42)), 42);
  EXPECT_THROW(async::waitFor(failLater()), std::runtime_error);
}
