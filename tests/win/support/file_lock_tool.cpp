// Holds the settings store's file lock for the tests of FileLock across processes:
//   file_lock_tool LOCK_PATH EVENT_NAME
// takes the lock, sets the named event and waits until it is killed.
#include <windows.h>

#include <shellapi.h>

#include "platform/file_lock.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != 3) return 2;
  FileLock lock(args[1]);
  if (!lock.tryLock()) return 3;
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, args[2]);
  if (!event || !SetEvent(event)) return 4;
  Sleep(INFINITE);
  return 0;
}
