/*
 * Implements owner-only storage with raw POSIX calls, so the checks are made on the descriptor
 * actually opened. Folders are created, opened without following links and checked for their
 * owner. Files are written to a temporary sibling and renamed into place. Reads refuse links,
 * FIFOs and anything but plain files. Each failure becomes a std::runtime_error built from errno
 * by failure, so errno must still hold the failing call's code when failure is called.
 */
#include "state/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {

namespace {

std::runtime_error failure(const std::string& what, const QString& path) {
  // ELOOP is what an O_NOFOLLOW open reports for a link in the last part of the path, so it is
  // told as that.
  const std::string reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
  return std::runtime_error("cannot " + what + " " + path.toStdString() + ": " + reason);
}

// Closes the descriptor when the scope ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void ensureDirectory(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const QString parent = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(parent)) throw std::runtime_error("cannot create the folder " + parent.toStdString());
  // An existing folder (EEXIST) is accepted and then checked below like a new one.
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) throw failure("create the folder", path);
  const Descriptor folder{::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (folder.fd < 0) {
    // O_DIRECTORY may report a link to a folder as "not a folder": tell it as what it is.
    struct stat link {};
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) errno = ELOOP;
    throw failure("open the folder", path);
  }
  struct stat status {};
  if (::fstat(folder.fd, &status) != 0) throw failure("look at the folder", path);
  // Ownership is read from the descriptor, that is from the folder actually opened, not from the
  // name.
  if (status.st_uid != ::geteuid()) {
    throw std::runtime_error("the folder " + path.toStdString() + " belongs to another user");
  }
  // mkdir's mode is cut by the umask and an existing folder may be wider, so the mode is set to
  // exactly 0700 here.
  if (::fchmod(folder.fd, 0700) != 0) throw failure("restrict to its owner the folder", path);
}

void write(const QString& path, const QByteArray& contents) {
  // A new owner-only file beside the target (mkostemp: 0600, never an existing name), then a
  // rename over the target, which replaces a link there instead of writing through it.
  QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw failure("write", path);
  bool written = true;
  for (qsizetype done = 0; written && done < contents.size();) {
    const ssize_t put = ::write(fd, contents.constData() + done, static_cast<size_t>(contents.size() - done));
    if (put < 0 && errno == EINTR) continue;
    written = put > 0;
    done += written ? put : 0;
  }
  // fsync before the rename: the target name points at the new contents only after they have been
  // written out.
  written = written && ::fsync(fd) == 0;
  // Saved now because close may change errno; when the writes succeeded, the rename's own errno is
  // reported instead.
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
    const int cause = written ? errno : error;
    ::unlink(temporary.constData());
    errno = cause;
    throw failure("write", path);
  }
}

std::optional<QByteArray> read(const QString& path) {
  // Non-blocking open: a planted FIFO must not hang the service.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) throw failure("read", path);
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  struct stat status {};
  // A folder or a FIFO can be opened by the call above; fstat on the descriptor refuses them, and
  // file closes fd as it goes out of scope on the throw.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    throw std::runtime_error("cannot read " + path.toStdString() + ": it is not a plain file");
  }
  return file.readAll();
}

void remove(const QString& path) {
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) throw failure("remove", path);
}

int openForAppend(const QString& path) {
  // 0600 applies only when the file is created, and an existing file keeps its mode; the caller
  // owns the returned descriptor and must close it.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw failure("open", path);
  return fd;
}

}  // namespace private_files
