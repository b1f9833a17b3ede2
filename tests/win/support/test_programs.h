#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orlimo::win::testing {

// The full path of a program built beside the running test (tests/win/support/*_tool.cpp).
std::wstring ProgramBesideTest(const std::wstring& name);

// A name no other test process uses at the same time, for mutexes, window titles and registry
// keys: tests run in parallel and such objects are machine-wide.
std::wstring UniqueName(const std::wstring& base);

// A child process started from a full command line; the handle is closed on destruction and the
// process killed when it still runs.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& program, const std::wstring& arguments,
               const std::vector<std::pair<std::wstring, std::wstring>>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit code, or nothing when the process has not ended within the limit.
  std::optional<DWORD> WaitForExit(std::chrono::milliseconds limit);

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace orlimo::win::testing
