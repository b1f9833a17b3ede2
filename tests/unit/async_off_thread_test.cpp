// Work moved off the event loop: its result and its errors come back to the awaiting thread.
#include <gtest/gtest.h>

#include <QThread>
#include <stdexcept>

#include "async/off_thread.h"
#include "async/wait_for.h"

// The lambda stores the thread it ran on, so the test can compare it with the application thread
// after the await.
TEST(RunOffThread, GivesTheResultBackOnTheAwaitingThread) {
  QThread* worker = nullptr;
  const QString result = async::waitFor([&]() -> QCoro::Task<QString> {
    const QString text = co_await async::runOffThread([&] {
      worker = QThread::currentThread();
      return QStringLiteral("read");
    });
    // After the await, the coroutine must be back on the application's thread, not the worker's.
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    co_return text;
  }());
  EXPECT_EQ(result, "read");
  EXPECT_NE(worker, QCoreApplication::instance()->thread());
}

TEST(RunOffThread, RethrowsTheWorksError) {
  // Repeated 20 times. Each run must rethrow the worker's exception with its own type,
  // std::invalid_argument, through waitFor.
  for (int i = 0; i < 20; ++i) {
    EXPECT_THROW(async::waitFor(async::runOffThread([]() -> int { throw std::invalid_argument("not a document"); })),
                 std::invalid_argument);
  }
}
