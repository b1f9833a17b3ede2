#include "process/trusted_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace trusted_program {

namespace {

bool ownedByOneOf(const struct stat& info, const std::vector<uid_t>& owners) {
  return std::find(owners.begin(), owners.end(), info.st_uid) != owners.end();
}

// Why this file or folder could be changed by someone the service does not trust.
std::optional<QString> changeableBy(const QString& path, const struct stat& info, const std::vector<uid_t>& owners) {
  if (!ownedByOneOf(info, owners)) return QStringLiteral("%1 is owned by uid %2").arg(path).arg(info.st_uid);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + QStringLiteral(" is writable by group or others");
  return std::nullopt;
}

}  // namespace

QStringList systemFolders() {
  return {QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/sbin"),
          QStringLiteral("/usr/bin"),        QStringLiteral("/sbin"),          QStringLiteral("/bin")};
}

std::vector<uid_t> trustedOwners() {
  const uid_t self = ::geteuid();
  return self == 0 ? std::vector<uid_t>{0} : std::vector<uid_t>{0, self};
}

std::optional<QString> untrustedReason(const QString& path, const std::vector<uid_t>& owners) {
  char resolved[PATH_MAX];
  if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr) return path + QStringLiteral(" does not exist");
  const QString real = QFile::decodeName(resolved);
  struct stat info {};
  if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return real + QStringLiteral(" is not a regular file");
  if ((info.st_mode & S_IXUSR) == 0) return real + QStringLiteral(" is not executable");
  if (auto reason = changeableBy(real, info, owners)) return reason;
  // A folder that others may write to lets them put another file in its place, unless it is
  // sticky (as /tmp is): then only the owner of an entry may rename or remove it, and every
  // entry on the way is checked to be a trusted owner's.
  for (QString folder = QFileInfo(real).path();; folder = QFileInfo(folder).path()) {
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return QStringLiteral("cannot look at ") + folder;
    const bool sticky = (info.st_mode & S_ISVTX) != 0;
    if (!(sticky && ownedByOneOf(info, owners))) {
      if (auto reason = changeableBy(folder, info, owners)) return reason;
    }
    if (folder == QStringLiteral("/")) break;
  }
  return std::nullopt;
}

QString locateIn(const QString& name, const QStringList& folders, const std::vector<uid_t>& owners) {
  QStringList refused;
  for (const QString& folder : folders) {
    const QString candidate = QDir(folder).filePath(name);
    if (!QFileInfo::exists(candidate)) continue;
    const std::optional<QString> reason = untrustedReason(candidate, owners);
    if (!reason) return candidate;
    refused << *reason;
  }
  QString message = QStringLiteral("no usable %1 in %2").arg(name, folders.join(QStringLiteral(", ")));
  if (!refused.isEmpty()) message += QStringLiteral(" (refused: ") + refused.join(QStringLiteral("; ")) + ')';
  throw std::runtime_error(message.toStdString());
}

QString locate(const QString& program) {
  if (program.contains('/')) {
    if (!QFileInfo::exists(program)) throw std::runtime_error(program.toStdString() + " does not exist");
    return program;
  }
  return locateIn(program, systemFolders(), trustedOwners());
}

}  // namespace trusted_program
