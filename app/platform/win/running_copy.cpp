/*
 * Win32 side of the single-instance rule. A named mutex tells a later copy that one already runs,
 * and a window property marks the first copy's main window. A registered message posted to that
 * window asks it to show itself, and BringWindowToFront raises a window past the foreground lock.
 */
#include "platform/win/running_copy.h"

namespace orlimo::win {
namespace {

constexpr wchar_t kMainWindowMark[] = L"OrlimoDoduzMainWindow";

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::wstring& mutexName) {
  mutex_ = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  // With ERROR_ALREADY_EXISTS the handle still refers to the existing mutex and is closed later. A
  // failed create gives a null handle and another error code, which counts as no other copy.
  anotherCopyRunning_ = GetLastError() == ERROR_ALREADY_EXISTS;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (mutex_) CloseHandle(mutex_);
}

// The property value only has to be non-null for GetPropW in FindMainWindow to see the mark.
void MarkAsMainWindow(HWND window) { SetPropW(window, kMainWindowMark, reinterpret_cast<HANDLE>(1)); }

HWND FindMainWindow(const std::wstring& title) {
  HWND candidate = nullptr;
  // Walks every top-level window with exactly this title, each search continuing after the
  // previous match, until one carries the mark.
  while ((candidate = FindWindowExW(nullptr, candidate, nullptr, title.c_str())) != nullptr) {
    if (GetPropW(candidate, kMainWindowMark)) return candidate;
  }
  return nullptr;
}

bool AskRunningCopyToShow(const InstanceNames& names) {
  const HWND window = FindMainWindow(names.windowTitle);
  if (!window) return false;
  const UINT message = RegisterWindowMessageW(names.showWindowMessage.c_str());
  // Registering the same name yields the same message number in every process, so both copies
  // agree on it.
  return message != 0 && PostMessageW(window, message, 0, 0);
}

UINT ShowExistingWindowMessage(const std::wstring& messageName) {
  return RegisterWindowMessageW(messageName.c_str());
}

void BringWindowToFront(HWND window) {
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);

  // Windows lets a process take the foreground only while it owns the input; sharing the
  // foreground thread's input for the call lifts that lock.
  const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD thisThread = GetCurrentThreadId();
  // 0 means there is no foreground window; then no input is attached.
  if (foregroundThread != 0 && foregroundThread != thisThread) {
    AttachThreadInput(thisThread, foregroundThread, TRUE);
    SetForegroundWindow(window);
    AttachThreadInput(thisThread, foregroundThread, FALSE);
  } else {
    SetForegroundWindow(window);
  }
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace orlimo::win
