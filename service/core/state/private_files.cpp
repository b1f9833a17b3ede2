#include "state/private_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <stdexcept>
#include <sys/stat.h>

namespace private_files {

void ensureDirectory(const QString& path) {
  if (!QDir().mkpath(path)) throw std::runtime_error("cannot create the folder " + path.toStdString());
  if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
    throw std::runtime_error("cannot restrict the folder " + path.toStdString() + " to its owner");
  }
}

void write(const QString& path, const QByteArray& contents) {
  // The temporary file is made with the process's umask: narrow it first so that the contents
  // are never readable by others, not even for a moment.
  const mode_t previous = ::umask(0077);
  QSaveFile file(path);
  const bool opened = file.open(QIODevice::WriteOnly);
  ::umask(previous);
  if (!opened || file.write(contents) != contents.size() ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit()) {
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
  }
}

std::optional<QByteArray> read(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  return file.readAll();
}

}  // namespace private_files
