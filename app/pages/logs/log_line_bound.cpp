/*
 * Cuts overlong lines to kMaxLineLength code units, ending in an ellipsis.
 */
#include "pages/logs/log_line_bound.h"

#include <algorithm>

namespace log_lines {
namespace {

bool tooLong(const QString& line) {
  return line.size() > kMaxLineLength;
}

}  // namespace

QString bounded(const QString& line) {
  if (!tooLong(line)) return line;
  qsizetype kept = kMaxLineLength - 1;
  // Keeping 8191 units, if unit 8190 is a high surrogate the cut moves back one, so no pair is
  // split.
  if (line.at(kept - 1).isHighSurrogate()) --kept;
  return line.left(kept) + QChar(0x2026);
}

QStringList bounded(const QStringList& lines) {
  if (std::none_of(lines.begin(), lines.end(), tooLong)) return lines;
  QStringList out;
  out.reserve(lines.size());
  for (const QString& line : lines) out.append(bounded(line));
  return out;
}

}  // namespace log_lines
