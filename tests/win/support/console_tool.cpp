// The runner's console rule seen from a real process. Two roles:
//   console_tool report FILE        applies the rule, then writes to FILE whether the process has
//                                   a console and whether the streams were rebound:
//                                   "console=0|1 rebound=0|1"
//   console_tool launch FILE [debug|console]
//                                   started without a console, starts "console_tool report FILE"
//                                   as its child and waits for it: under its own debugging with
//                                   "debug", from a console of its own with "console"
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win/text_encoding.h"
#include "runner/win/command_line.h"
#include "runner/win/console.h"

namespace {

using namespace orlimo::win;

int Report(const std::wstring& file) {
  bool rebound = false;
  AttachConsoleForDiagnostics([&] { rebound = true; });
  FILE* out = _wfopen(file.c_str(), L"w");
  if (!out) return 3;
  std::fprintf(out, "console=%d rebound=%d", GetConsoleCP() != 0 ? 1 : 0, rebound ? 1 : 0);
  return std::fclose(out) == 0 ? 0 : 4;
}

int Launch(const std::wstring& file, const std::string& mode) {
  const bool debug = mode == "debug";
  if (mode == "console" && !AllocConsole()) return 8;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" report \"" + file + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, debug ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr,
                      nullptr, &startup, &child)) {
    return 5;
  }
  if (debug) {
    // The debugger's part: let every event go on until the child ends.
    for (;;) {
      DEBUG_EVENT event{};
      if (!WaitForDebugEvent(&event, INFINITE)) return 6;
      const DWORD status = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                                   event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                               ? DBG_EXCEPTION_NOT_HANDLED
                               : DBG_CONTINUE;
      if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) CloseHandle(event.u.CreateProcessInfo.hFile);
      if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) CloseHandle(event.u.LoadDll.hFile);
      const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
      if (ended) break;
    }
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 7;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto arguments = CollectArguments();
  if (arguments.size() >= 2 && arguments[0] == "report") return Report(ToWide(arguments[1]));
  if (arguments.size() >= 2 && arguments[0] == "launch") {
    return Launch(ToWide(arguments[1]), arguments.size() >= 3 ? arguments[2] : "");
  }
  return 2;
}
