#pragma once

#include <windows.h>

#include <chrono>
#include <string>

namespace orlimo::win::testing {

// A manual-reset named event that a child process sets to tell the test that it got somewhere.
class NamedEvent {
 public:
  explicit NamedEvent(const std::wstring& name) : handle_(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
  ~NamedEvent() {
    if (handle_) CloseHandle(handle_);
  }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  bool WaitFor(std::chrono::milliseconds limit) const {
    return WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  }
  bool IsSet() const { return WaitFor(std::chrono::milliseconds(0)); }

 private:
  HANDLE handle_;
};

}  // namespace orlimo::win::testing
