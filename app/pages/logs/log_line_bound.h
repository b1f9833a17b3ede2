#pragma once

#include <QString>
#include <QStringList>

// The length a log line may have on screen. A row of the Logs tab lays out its whole line at
// once, so one line of megabytes (a runaway message, a dumped packet) would hold up the window for
// minutes. Lines are cut when they arrive, so merging, filtering and drawing see only short ones.
namespace log_lines {

// In UTF-16 code units, the ellipsis included.
inline constexpr qsizetype kMaxLineLength = 8 * 1024;

// The line, or its first kMaxLineLength - 1 code units (never half of a surrogate pair) and "…".
QString bounded(const QString& line);
// Every line bounded; a list without long lines is returned as it is, without a copy.
QStringList bounded(const QStringList& lines);

}  // namespace log_lines
