#include "pages/logs/log_line_levels.h"

#include <QString>

namespace log_line_levels {

std::uint8_t markersOfFolded(QStringView foldedLine) {
  std::uint8_t markers = 0;
  qsizetype at = 0;
  // One pass over the occurrences of "level=" instead of four searches of the whole line.
  static const QString kLevel = QStringLiteral("level=");
  while ((at = foldedLine.indexOf(kLevel, at)) >= 0) {
    const QStringView rest = foldedLine.mid(at + kLevel.size());
    if (rest.startsWith(u"debug")) markers |= kDebugMarker;
    else if (rest.startsWith(u"info")) markers |= kInfoMarker;
    else if (rest.startsWith(u"warn")) markers |= kWarnMarker;
    else if (rest.startsWith(u"error")) markers |= kErrorMarker;
    at += kLevel.size();
  }
  return markers;
}

}  // namespace log_line_levels
