#pragma once

#include <QString>

// Whether a path is out of reach of every user but root: a root service must not run or copy a
// program that another user could have swapped, nor put it where another user could swap it.
namespace trusted_path {

// Throws std::runtime_error naming the first part of the path that another user than root owns
// or may write to: the path itself and every folder above it. Folders above the last one may be
// sticky (like /tmp): there, others cannot replace what root owns.
void requireRootOnly(const QString& path);

}  // namespace trusted_path
