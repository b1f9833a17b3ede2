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

// For the screens: each control character (C0, DEL, C1) and each bidirectional control (the
// embeddings, overrides, isolates and marks, U+061C, U+200E, U+200F, U+202A–U+202E,
// U+2066–U+2069) is shown as its escape "\uXXXX" instead of being obeyed, so that a name such
// as "invoice\u202Etxt.exe" cannot pass for "invoiceexe.txt". Text without any is returned as
// it is, without a copy.
QString shownLine(const QString& text);

// The same for text of several lines: keeps '\n'.
QString shownText(const QString& text);

}  // namespace text
