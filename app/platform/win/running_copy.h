#pragma once

#include <windows.h>

#include <string>

namespace orlimo::win {

// The machine-wide names through which copies of the program find each other. Tests use names of
// their own so that they never meet a running program or a parallel test.
struct InstanceNames {
  std::wstring mutex = L"Global\\OrlimoCloudSingleInstanceMutex";
  std::wstring showWindowMessage = L"OrlimoCloudShowExistingWindowMessage";
  std::wstring windowTitle = L"Orlimo Doduz";
};

// The named mutex that tells whether a first copy runs. The first copy keeps this object for its
// whole life; a mutex that cannot be created for another reason never stops the start.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const std::wstring& mutexName);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  bool AnotherCopyRunning() const { return anotherCopyRunning_; }

 private:
  HANDLE mutex_ = nullptr;
  bool anotherCopyRunning_ = false;
};

// Marks `window` as the program's main window. A second copy looks for the title and this mark, so
// another program's window that happens to carry the same title is never the target.
void MarkAsMainWindow(HWND window);

// The first copy's main window (title and mark), or null.
HWND FindMainWindow(const std::wstring& title);

// The second copy's part: posts the show-window message (both parameters 0) to the first copy's
// main window without waiting for it. Returns whether a window was found; the caller ends with
// exit code 0 either way.
bool AskRunningCopyToShow(const InstanceNames& names);

// The registered show-window message, registered on first use; 0 when it cannot be registered
// (then the request is never recognised).
UINT ShowExistingWindowMessage(const std::wstring& messageName);

// Shows `window` (restoring it when minimised), makes it the foreground window, attaching to the
// foreground window's thread input when that is another thread, and raises it to the top.
void BringWindowToFront(HWND window);

}  // namespace orlimo::win
