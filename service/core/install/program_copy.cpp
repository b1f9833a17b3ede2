/*
 * Puts the running executable in place by reading /proc/self/exe into a temporary file beside the
 * target and renaming it over the target, so the target is switched in one step. isRunningProgram
 * compares device and inode to tell when the target already is the running file. Every failure
 * after the temporary is created closes both descriptors and unlinks it before throwing, with the
 * errno text in the message.
 */
#include "install/program_copy.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace program_copy {

namespace {

constexpr const char* kRunningImage = "/proc/self/exe";

std::runtime_error failure(const std::string& what) {
  // strerror reads errno when the error is built, so this must be called before anything else can
  // change it.
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void copyAll(int from, int to, const std::string& where) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof(buffer));
    // An interrupted read is retried; 0 means the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw failure("cannot read the running program");
    if (got == 0) return;
    // Short writes are resumed until the whole chunk is written.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw failure("cannot write " + where);
      done += put;
    }
  }
}

}  // namespace

bool isRunningProgram(const QString& target) {
  struct stat running {};
  struct stat installed {};
  // If either stat fails the answer is false, and the caller copies.
  return ::stat(kRunningImage, &running) == 0 && ::stat(QFile::encodeName(target).constData(), &installed) == 0 &&
         running.st_dev == installed.st_dev && running.st_ino == installed.st_ino;
}

void copyRunningProgram(const QString& target) {
  const QByteArray finalName = QFile::encodeName(target);
  const QByteArray temporary = finalName + ".new";
  const std::string where = temporary.toStdString();
  const int from = ::open(kRunningImage, O_RDONLY | O_CLOEXEC);
  if (from < 0) throw failure("cannot open the running program");
  ::unlink(temporary.constData());
  // A stale ".new" is unlinked first so that O_EXCL can succeed; O_EXCL with O_NOFOLLOW fails on
  // anything at that name, including a link, instead of writing through it. Mode 0700 holds while
  // the file is partial.
  const int to = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (to < 0) {
    ::close(from);
    throw failure("cannot create " + where);
  }
  try {
    copyAll(from, to, where);
    // The file becomes 0755 and is synced only when complete, before the rename makes it visible
    // as the program.
    if (::fchmod(to, 0755) != 0 || ::fsync(to) != 0) throw failure("cannot finish " + where);
  } catch (...) {
    ::close(from);
    ::close(to);
    ::unlink(temporary.constData());
    throw;
  }
  ::close(from);
  ::close(to);
  // The error is built before unlink, since unlink may change errno.
  if (::rename(temporary.constData(), finalName.constData()) != 0) {
    const std::runtime_error error = failure("cannot put the program in place at " + target.toStdString());
    ::unlink(temporary.constData());
    throw error;
  }
}

}  // namespace program_copy
