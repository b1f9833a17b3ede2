#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

// A lock between processes (and between FileLock objects of one process), held through an open
// handle on a lock file, in one of two kinds: exclusive (one holder, no shared ones) or shared
// (any number of shared holders, no exclusive one). The operating system releases it when its
// holder ends, however it ends: a killed holder never leaves a lock behind, so there is nothing
// to detect as stale and no process id to trust. The lock file itself stays in place; it holds
// no data.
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

  // Takes the lock exclusively when nobody holds it, without waiting: false when another holder
  // has it. Callers poll until it succeeds or they give up (unlock() or the end of the object).
  // On Windows the waits are fair between the kinds: a call refused only because of shared
  // holders already keeps new shared holders out until this one succeeds or gives up, and a call
  // lets shared holders that wait (see tryLockShared) go first. Readers coming one after the
  // other never hold a writer off for good, nor writers coming one after the other a reader.
  bool tryLock();
  // Takes the lock shared with other shared holders when no exclusive holder has it (nor, on
  // Windows, is waiting for it), without waiting: false otherwise; on Windows a refused call makes
  // this one a waiting shared holder until it succeeds or gives up.
  bool tryLockShared();
  bool isLocked() const { return locked_; }
  // Releases the lock of either kind, and on Windows the place in line of a refused call.
  void unlock();

 private:
  // One kind at a time: a holder of one kind unlocks before taking the other.
  void refuseOtherKind(bool wantShared) const {
    const bool holdsShared = (locked_ && shared_) || waiting_;
    const bool holdsExclusive = (locked_ && !shared_) || claimed_;
    if (wantShared ? holdsExclusive : holdsShared) throw std::logic_error("FileLock: unlock before taking the other kind");
  }

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
  bool locked_ = false;
  bool shared_ = false;
  bool claimed_ = false;  // Windows: the claim a refused tryLock() keeps
  bool waiting_ = false;  // Windows: a refused tryLockShared() waits in line
};

// The text is UTF-8.
class FileLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
