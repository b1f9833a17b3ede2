#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files only the service's user may read: folders 0700, files 0600, written atomically so that
// a crash never leaves half a file.
namespace private_files {

// Makes the folder (and its parents) and restricts it to its owner. Throws std::runtime_error.
void ensureDirectory(const QString& path);
// Replaces the file with the contents, readable and writable by its owner only. Throws
// std::runtime_error.
void write(const QString& path, const QByteArray& contents);
// The file's contents, or none when it does not exist. Throws std::runtime_error when it exists
// but cannot be read.
std::optional<QByteArray> read(const QString& path);

}  // namespace private_files
