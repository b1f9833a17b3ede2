#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files only the service's user may read: folders 0700, files 0600, written atomically so that
// a crash never leaves half a file. None of these follows a symbolic link in the last part of the
// path: a link planted where a file or folder of the service belongs is refused, never written
// through.
namespace private_files {

// Makes the folder (and its parents) and restricts it to its owner. Throws std::runtime_error,
// also when the folder is a symbolic link or belongs to another user.
void ensureDirectory(const QString& path);
// Replaces the file with the contents, readable and writable by its owner only. Throws
// std::runtime_error.
void write(const QString& path, const QByteArray& contents);
// The file's contents, or none when it does not exist. Throws std::runtime_error when it exists
// but cannot be read or is not a plain file.
std::optional<QByteArray> read(const QString& path);
// Removes the file (a link is removed itself); nothing to do when it does not exist. Throws
// std::runtime_error when it cannot be removed.
void remove(const QString& path);
// Opens the file for appending, made owner-only when new; the descriptor is closed on exec.
// Throws std::runtime_error.
int openForAppend(const QString& path);

}  // namespace private_files
