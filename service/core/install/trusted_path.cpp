#include "install/trusted_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace trusted_path {

namespace {

bool writableByOthers(const struct stat& status) {
  return (status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && status.st_gid != 0);
}

void check(const QString& part, bool mayBeSticky) {
  struct stat status {};
  if (::lstat(QFile::encodeName(part).constData(), &status) != 0) {
    throw std::runtime_error("cannot look at " + part.toStdString() + ": " + std::strerror(errno));
  }
  if (status.st_uid != 0) throw std::runtime_error(part.toStdString() + " belongs to another user than root");
  const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
  if (writableByOthers(status) && !(mayBeSticky && sticky)) {
    throw std::runtime_error(part.toStdString() + " is writable by other users than root");
  }
}

}  // namespace

void requireRootOnly(const QString& path) {
  // Links are resolved first: what counts is where the bytes are.
  const QString resolved = QFileInfo(path).canonicalFilePath();
  if (resolved.isEmpty()) throw std::runtime_error(path.toStdString() + " does not exist");
  check(resolved, false);
  // The folder that holds a file must not be sticky either: others could plant names in it.
  bool holdsTheFile = QFileInfo(resolved).isFile();
  for (QString part = QFileInfo(resolved).absolutePath();; part = QFileInfo(part).absolutePath()) {
    check(part, !holdsTheFile);
    holdsTheFile = false;
    if (part == QStringLiteral("/")) break;
  }
}

}  // namespace trusted_path
