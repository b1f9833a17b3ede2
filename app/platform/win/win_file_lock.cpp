// FileLock over LockFileEx on a file opened without following reparse points.
//
// Three bytes of the lock file make the lock, so that neither kind of holder can keep the other
// out for good:
// - byte 0, the claim: always taken exclusively. Writers hold it for as long as they wait and
//   write; a program of an earlier version takes only this byte, and still excludes writers and
//   readers of this one.
// - byte 1, the data: readers hold it shared and writers exclusively, each taking it only while
//   it holds the claim. A reader lets go of the claim as soon as it has the data byte, so readers
//   pass the claim one after the other in a moment each; a writer keeps the claim while it waits
//   for the readers that are in to leave, and no new reader gets in meanwhile.
// - byte 2, the readers' line: readers that found the claim taken hold it shared while they wait.
//   A writer claims only while nobody waits in that line, so the readers that waited for one
//   writer go before the next.
#include <windows.h>

#include <string>

#include "platform/file_lock.h"
#include "platform/win/text_encoding.h"
#include "platform/win/win32_error.h"

namespace {

constexpr DWORD kClaimByte = 0;
constexpr DWORD kDataByte = 1;
constexpr DWORD kReadersLineByte = 2;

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
    // Readers in line go first: the line is free when this writer can take it alone.
    if (!tryLockByte(handle_, kReadersLineByte, true, path_)) return false;
    unlockByte(handle_, kReadersLineByte);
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
  bool taken = false;
  if (tryLockByte(handle_, kClaimByte, true, path_)) {
    try {
      // Whoever held the data byte exclusively held the claim too, so this is refused only while
      // the system still releases the locks of a holder that has just ended.
      taken = tryLockByte(handle_, kDataByte, false, path_);
    } catch (...) {
      unlockByte(handle_, kClaimByte);
      throw;
    }
    unlockByte(handle_, kClaimByte);
  }
  if (taken) {
    if (waiting_) unlockByte(handle_, kReadersLineByte);
    waiting_ = false;
    shared_ = true;
    return locked_ = true;
  }
  // In line (refused only for the moment a writer looks at the line: the next call tries again).
  if (!waiting_) waiting_ = tryLockByte(handle_, kReadersLineByte, false, path_);
  return false;
}

void FileLock::unlock() {
  if (locked_) unlockByte(handle_, kDataByte);
  // The claim after the data byte: nobody finds the data byte held without the claim.
  if (claimed_) unlockByte(handle_, kClaimByte);
  if (waiting_) unlockByte(handle_, kReadersLineByte);
  locked_ = false;
  shared_ = false;
  claimed_ = false;
  waiting_ = false;
}
