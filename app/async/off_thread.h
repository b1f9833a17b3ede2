#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>
#include <variant>

// Work that would hold up the event loop for longer than a frame (reading a large document):
// runs `work` on Qt's global thread pool and gives its result, or rethrows its error, back on the
// awaiting thread. `work` must not touch objects that the event loop's thread uses meanwhile.
namespace async {

template <typename Work>
auto runOffThread(Work work) -> QCoro::Task<std::invoke_result_t<Work>> {
  using Result = std::invoke_result_t<Work>;
  static_assert(!std::is_void_v<Result>, "off-thread work gives a result");
  // Errors cross threads as values: QtConcurrent passes on only QException.
  using Outcome = std::variant<Result, std::exception_ptr>;
  QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable -> Outcome {
    try {
      return Outcome(std::in_place_index<0>, work());
    } catch (...) {
      return Outcome(std::in_place_index<1>, std::current_exception());
    }
  });
  Outcome outcome = co_await future;
  if (outcome.index() == 1) std::rethrow_exception(std::get<1>(outcome));
  co_return std::move(std::get<0>(outcome));
}

}  // namespace async
