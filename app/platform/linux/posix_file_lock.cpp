// FileLock over flock(2) on a file opened without following links.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_lock.h"

namespace {

// errno is passed in at the call, so the string building here cannot change the value that is
// reported.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw FileLockError(what + " " + path.string() + ": " + std::strerror(error));
}

// flock(LOCK_EX or LOCK_SH, without waiting): true when taken, false when another holder is in the way.
bool tryFlock(int fd, int kind, const std::filesystem::path& path) {
  int result;
  // A signal during the call makes flock fail with EINTR; the loop retries so that only a real
  // result or a real error ends it.
  do {
    result = ::flock(fd, kind | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  // With LOCK_NB, a lock held elsewhere gives EWOULDBLOCK, the one failure reported as false
  // instead of thrown.
  if (errno == EWOULDBLOCK) return false;
  fail("Cannot lock", path, errno);
}

}  // namespace

FileLock::FileLock(std::filesystem::path path) : path_(std::move(path)) {
  int fd;
  do {
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link; 0600
    // makes a created file readable only by its owner; O_CLOEXEC keeps the descriptor out of
    // programs started later.
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) throw FileLockError("Lock file " + path_.string() + " is a symbolic link; refusing to follow it");
    fail("Cannot open lock file", path_, errno);
  }
  handle_ = fd;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock too
}

bool FileLock::tryLock() {
  refuseOtherKind(false);
  // A second call while the lock is held returns true without calling flock again.
  if (locked_) return true;
  if (!tryFlock(static_cast<int>(handle_), LOCK_EX, path_)) return false;
  shared_ = false;
  return locked_ = true;
}

bool FileLock::tryLockShared() {
  refuseOtherKind(true);
  if (locked_) return true;
  if (!tryFlock(static_cast<int>(handle_), LOCK_SH, path_)) return false;
  shared_ = true;
  return locked_ = true;
}

void FileLock::unlock() {
  // Unlocking an unlocked lock does nothing; the descriptor stays open, so the lock can be taken
  // again.
  if (!locked_) return;
  ::flock(static_cast<int>(handle_), LOCK_UN);
  locked_ = false;
  shared_ = false;
}
