// FileLock over flock(2) on a file opened without following links.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_lock.h"

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw FileLockError(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

FileLock::FileLock(std::filesystem::path path) : path_(std::move(path)) {
  int fd;
  do {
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
  if (locked_) return true;
  int result;
  do {
    result = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return locked_ = true;
  if (errno == EWOULDBLOCK) return false;
  fail("Cannot lock", path_, errno);
}

void FileLock::unlock() {
  if (!locked_) return;
  ::flock(static_cast<int>(handle_), LOCK_UN);
  locked_ = false;
}
