/*
 * Finds the helper programs built next to the test executable, makes names unique per process and
 * call, and starts child processes with a modified environment. ChildProcess owns the process and
 * thread handles from CreateProcessW; its destructor kills a child that is still running, so a
 * test that fails early leaves no stray process.
 */
#include "support/test_programs.h"

#include <atomic>
#include <stdexcept>

namespace orlimo::win::testing {

std::wstring ProgramBesideTest(const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    // A length equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // 520, …) and the call repeats.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Keeps everything up to and including the last slash or backslash; with neither, find_last_of
  // gives npos, npos + 1 wraps to 0 and only name.exe remains.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name + L".exe";
}

std::wstring UniqueName(const std::wstring& base) {
  static std::atomic<unsigned> counter{0};
  // For example "user-4120-3": the process id separates parallel test processes, and the atomic
  // counter separates calls within one.
  return base + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

namespace {

// The current environment block with the given variables set or replaced.
std::wstring EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  std::wstring block;
  LPWCH current = GetEnvironmentStringsW();
  // The block is a series of NUL-terminated "NAME=value" strings, ended by an empty string.
  for (LPWCH entry = current; *entry; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    bool replaced = false;
    for (const auto& [name, value] : variables) {
      // Names are matched case-insensitively against the "NAME=" prefix, so giving "Path" drops an
      // existing "PATH" entry.
      replaced = replaced || (_wcsnicmp(text.c_str(), (name + L"=").c_str(), name.size() + 1) == 0);
    }
    if (!replaced) block += text + L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  // The extra NUL closes the block.
  block += L'\0';
  return block;
}

}  // namespace

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& arguments,
                           const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
  // Only the program is quoted; the arguments are appended as given, so the caller quotes them.
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  std::wstring block = EnvironmentWith(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // CREATE_UNICODE_ENVIRONMENT is needed because the block is made of wide characters; handles are
  // not inherited.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), nullptr, &startup, &info_)) {
    throw std::runtime_error("CreateProcessW failed with error " + std::to_string(GetLastError()));
  }
}

ChildProcess::~ChildProcess() {
  // Only a child that is still running is killed, with exit code 255; the destructor then waits at
  // most 10 seconds for it to end.
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 255);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

std::optional<DWORD> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  // A timeout or a failed wait both give nullopt.
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

}  // namespace orlimo::win::testing
