#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

// An exclusive lock between processes (and between FileLock objects of one process), held
// through an open handle on a lock file. The operating system releases it when its holder ends,
// however it ends: a killed holder never leaves a lock behind, so there is nothing to detect as
// stale and no process id to trust. The lock file itself stays in place; it holds no data.
// (No Qt here: the Windows build of the platform pieces uses the standard library only.)
class FileLock {
 public:
  // Opens the lock file, creating it (readable by its user only) when missing. Throws
  // FileLockError with the system's reason when it cannot be opened; a symbolic link in its
  // place is refused, never followed.
  explicit FileLock(std::filesystem::path path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock when nobody holds it, without waiting: false when another holder has it.
  bool tryLock();
  bool isLocked() const { return locked_; }
  void unlock();

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
  bool locked_ = false;
};

// The text is UTF-8.
class FileLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
