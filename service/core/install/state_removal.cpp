/*
 * Deletes the service's state folder by a fixed list of file names per folder, working through
 * descriptors opened with O_NOFOLLOW and the *at calls so that each step stays inside the folder
 * that was checked. Each folder must belong to the effective user and have no group or other
 * permission bits, or removal throws. Subfolders are removed when they end up empty, the top
 * folder last, and any other name found is returned by its relative path.
 */
#include "install/state_removal.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace state_removal {

namespace {

// The files each folder of the service holds, written by the state, the tunnel runner and the
// debug console.
struct OwnFolder {
  const char* name;  // relative to the state folder; "" for itself
  QStringList files;
};

// The entry with the empty name stands for the state folder itself and is handled after the
// subfolders.
const OwnFolder kOwnFolders[] = {
    {"tunnel", {"config.yml"}},
    {"console", {"host_key", "host_key.pub", "client_key", "client_key.pub", "known_hosts"}},
    {"", {"secret", "auto-connect", "last-config.json", "service.pid", "log.txt"}},
};

std::runtime_error failure(const std::string& what, const QString& path) {
  return std::runtime_error("cannot " + what + " " + path.toStdString() + ": " + std::strerror(errno));
}

// The folder, opened without following a link, when it is private to this user; -1 when absent.
int openOwnFolder(int parent, const QString& name, const QString& path) {
  const int fd = ::openat(parent, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // An absent folder gives -1 and is skipped; an absent state folder makes removal return an empty
  // list.
  if (fd < 0 && errno == ENOENT) return -1;
  if (fd < 0) throw failure("open the folder", path);
  struct stat status {};
  // Any bit in 077 disqualifies the folder: 0700 passes, 0750 does not.
  if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    ::close(fd);
    throw std::runtime_error(path.toStdString() + " is not the service's state folder (it is not private to its owner); "
                             "nothing was removed");
  }
  return fd;
}

QStringList leftOver(int folder, const QString& prefix) {
  QStringList names;
  // The listing works on a duplicate because closedir closes the descriptor it was given, and the
  // caller still owns folder.
  const int copy = ::dup(folder);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (name != QStringLiteral(".") && name != QStringLiteral("..")) names << prefix + name;
  }
  ::closedir(listing);
  return names;
}

}  // namespace

QStringList removeServiceState(const QString& directory) {
  int top = openOwnFolder(AT_FDCWD, directory, directory);
  if (top < 0) return {};
  QStringList left;
  try {
    for (const OwnFolder& own : kOwnFolders) {
      const QString name = QString::fromLatin1(own.name);
      // The state folder itself is duplicated so that closing folder below does not close top.
      const int folder = name.isEmpty() ? ::dup(top) : openOwnFolder(top, name, directory + '/' + name);
      if (folder < 0) continue;
      for (const QString& file : own.files) {
        // ENOENT is accepted: a file the service never made is not an error.
        if (::unlinkat(folder, QFile::encodeName(file).constData(), 0) != 0 && errno != ENOENT) {
          const int error = errno;
          ::close(folder);
          // errno is restored after close, because failure reads it for the message.
          errno = error;
          throw failure("remove", directory + '/' + (name.isEmpty() ? file : name + '/' + file));
        }
      }
      if (!name.isEmpty()) {
        const QStringList rest = leftOver(folder, name + '/');
        // A subfolder is removed only when nothing else is in it; otherwise its names go to the
        // result with a prefix, e.g. "console/notes".
        if (rest.isEmpty()) ::unlinkat(top, QFile::encodeName(name).constData(), AT_REMOVEDIR);
        left << rest;
      }
      ::close(folder);
    }
    // Read after all removals, so this lists only foreign files and subfolders that still hold
    // something.
    const QStringList rest = leftOver(top, QString());
    ::close(top);
    top = -1;
    if (rest.isEmpty()) {
      // The state folder itself is removed by path, since it was opened by path.
      if (::rmdir(QFile::encodeName(directory).constData()) != 0) throw failure("remove the folder", directory);
    } else {
      // Subfolders still there are already counted by their contents.
      for (const QString& name : rest) {
        // A subfolder such as "console" is skipped when "console/notes" is already listed; a
        // foreign top-level file such as "x" is added.
        if (!std::any_of(left.begin(), left.end(), [&](const QString& l) { return l.startsWith(name + '/'); })) left << name;
      }
    }
  } catch (...) {
    if (top >= 0) ::close(top);
    throw;
  }
  return left;
}

}  // namespace state_removal
