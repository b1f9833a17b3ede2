#pragma once

#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

// Runs a task to its end on a local event loop and gives its result, rethrowing its error.
// (QCoro::waitFor alone never returns when the awaited task throws.) For entry points and tests;
// code on the app's event loop co_awaits instead.
namespace async {
namespace detail {

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error) {
  try {
    result->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
}

inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr* error) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
}

}  // namespace detail

template <typename T>
T waitFor(QCoro::Task<T> task) {
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor(detail::capture(std::move(task), &error));
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    QCoro::waitFor(detail::capture(std::move(task), &result, &error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace async
