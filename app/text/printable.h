#pragma once

#include <QString>

// Text from peers (device names, server messages) made safe to print on a terminal: control
// characters (C0, DEL, C1), which could move the cursor, recolour or retitle the terminal, or
// hide what was printed before, are each replaced by '?'.
namespace text {

// For one line or one table cell: line breaks and tabs are replaced too.
QString printableLine(const QString& text);

// For text of several lines: keeps '\n', replaces every other control character.
QString printableText(const QString& text);

}  // namespace text
