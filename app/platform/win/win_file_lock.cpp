// FileLock over LockFileEx on a file opened without following reparse points.
#include <windows.h>

#include <string>

#include "platform/file_lock.h"
#include "platform/win/text_encoding.h"
#include "platform/win/win32_error.h"

namespace {

std::string utf8(const std::filesystem::path& path) {
  return orlimo::win::ToUtf8(path.wstring());
}

}  // namespace

FileLock::FileLock(std::filesystem::path path) : path_(std::move(path)) {
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw FileLockError("Cannot open lock file " + utf8(path_) + ": " + orlimo::win::SystemMessage(GetLastError()));
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(file);
    throw FileLockError("Lock file " + utf8(path_) + " is a symbolic link; refusing to follow it");
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock too
}

bool FileLock::tryLock() {
  if (locked_) return true;
  OVERLAPPED whole{};
  if (LockFileEx(reinterpret_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    return locked_ = true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  throw FileLockError("Cannot lock " + utf8(path_) + ": " + orlimo::win::SystemMessage(error));
}

void FileLock::unlock() {
  if (!locked_) return;
  OVERLAPPED whole{};
  UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &whole);
  locked_ = false;
}
