#include "process/inherited_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

InheritedFiles::InheritedFiles(InheritedFiles&& other) noexcept : descriptors_(std::move(other.descriptors_)) {
  other.descriptors_.clear();
}

InheritedFiles& InheritedFiles::operator=(InheritedFiles&& other) noexcept {
  if (this != &other) {
    close();
    descriptors_ = std::move(other.descriptors_);
    other.descriptors_.clear();
  }
  return *this;
}

InheritedFiles::~InheritedFiles() {
  close();
}

namespace {

// MFD_NOEXEC_SEAL (Linux 6.3), which older headers lack.
constexpr unsigned kNoExecSeal = 0x0008U;

// Never executable where the kernel knows that (and may insist on it); older ones refuse the flag.
int makeMemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | kNoExecSeal);
  if (fd >= 0 || errno != EINVAL) return fd;
  return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

}  // namespace

QString InheritedFiles::add(const char* name, const QByteArray& contents) {
  // Close-on-exec here: no other child of the service gets it; passToChild lifts that for one.
  const int fd = makeMemoryFile(name);
  if (fd < 0) throw std::runtime_error(std::string("cannot make the in-memory file ") + name + ": " + std::strerror(errno));
  descriptors_.push_back(fd);
  qsizetype written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.constData() + written, static_cast<size_t>(contents.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot fill the in-memory file ") + name + ": " + std::strerror(errno));
    written += n;
  }
  // The child may open it for writing (its mode is that of any in-memory file): the seals keep
  // the contents as they are.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    throw std::runtime_error(std::string("cannot seal the in-memory file ") + name + ": " + std::strerror(errno));
  }
  return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

bool InheritedFiles::passToChild() const noexcept {
  for (const int fd : descriptors_) {
    if (::fcntl(fd, F_SETFD, 0) != 0) return false;
  }
  return true;
}

void InheritedFiles::close() noexcept {
  for (const int fd : descriptors_) ::close(fd);
  descriptors_.clear();
}
