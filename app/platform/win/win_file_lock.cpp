// FileLock over LockFileEx on a file opened without following reparse points.
//
// Two bytes of the lock file make the lock. Byte 0 is the claim, always taken exclusively and by
// writers alone as long as there were no readers (a program of an earlier version takes only
// this byte, and still excludes writers and readers of this one). Byte 1 guards the data: shared
// holders keep it shared, an exclusive holder exclusively, and each takes it only while it holds
// the claim. A shared holder lets go of the claim as soon as it has byte 1, so readers pass the
// claim one after the other in a moment each; an exclusive holder keeps the claim while it waits
// for the readers that are in to leave, and no new reader gets in meanwhile.
#include <windows.h>

#include <string>

#include "platform/file_lock.h"
#include "platform/win/text_encoding.h"
#include "platform/win/win32_error.h"

namespace {

constexpr DWORD kClaimByte = 0;
constexpr DWORD kDataByte = 1;

std::string utf8(const std::filesystem::path& path) {
  return orlimo::win::ToUtf8(path.wstring());
}

// Locks one byte without waiting: true when taken, false when another holder is in the way.
bool tryLockByte(std::intptr_t handle, DWORD offset, bool exclusive, const std::filesystem::path& path) {
  OVERLAPPED at{};
  at.Offset = offset;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(reinterpret_cast<HANDLE>(handle), flags, 0, 1, 0, &at)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  throw FileLockError("Cannot lock " + utf8(path) + ": " + orlimo::win::SystemMessage(error));
}

void unlockByte(std::intptr_t handle, DWORD offset) {
  OVERLAPPED at{};
  at.Offset = offset;
  UnlockFileEx(reinterpret_cast<HANDLE>(handle), 0, 1, 0, &at);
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
  refuseOtherKind(false);
  if (locked_) return true;
  if (!claimed_) {
    if (!tryLockByte(handle_, kClaimByte, true, path_)) return false;
    claimed_ = true;
  }
  // Readers that got in before the claim may still hold the data byte: the claim stays, and the
  // next call looks again.
  if (!tryLockByte(handle_, kDataByte, true, path_)) return false;
  shared_ = false;
  return locked_ = true;
}

bool FileLock::tryLockShared() {
  refuseOtherKind(true);
  if (locked_) return true;
  if (!tryLockByte(handle_, kClaimByte, true, path_)) return false;
  bool taken = false;
  try {
    // Whoever held the data byte exclusively held the claim too, so this is refused only while
    // the system still releases the locks of a holder that has just ended.
    taken = tryLockByte(handle_, kDataByte, false, path_);
  } catch (...) {
    unlockByte(handle_, kClaimByte);
    throw;
  }
  unlockByte(handle_, kClaimByte);
  if (!taken) return false;
  shared_ = true;
  return locked_ = true;
}

void FileLock::unlock() {
  if (locked_) unlockByte(handle_, kDataByte);
  // The claim after the data byte: nobody finds the data byte held without the claim.
  if (claimed_) unlockByte(handle_, kClaimByte);
  locked_ = false;
  shared_ = false;
  claimed_ = false;
}
