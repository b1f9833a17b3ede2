/*
 * Turns a log line into coloured pieces. The level markers pick the line's colour, runs() cuts the
 * line into key= runs and plain runs, and richText() wraps those runs in escaped HTML spans.
 */
#include "widgets/log_line_style.h"

#include <QRegularExpression>

namespace log_line_style {

QColor baseColor(std::uint8_t markers) {
  if (markers & kErrorMarker) return kErrorColor;
  if (markers & kWarnMarker) return kWarnColor;
  if (markers & kDebugMarker) return kDebugColor;
  if (markers & kInfoMarker) return kInfoColor;
  return kUnmarkedColor;
}

std::vector<Run> runs(const QString& line) {
  // \w without Unicode properties: ASCII letters, digits and the underscore.
  static const QRegularExpression kKey(QStringLiteral("(\\w+)="));
  std::vector<Run> out{{QStringLiteral("● "), false}};
  qsizetype end = 0;
  for (auto it = kKey.globalMatch(line); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // Plain text before a match becomes a run only when it is not empty. For example, "a=1 b=2"
    // gives "● ", "a=", "1 ", "b=", "2".
    if (match.capturedStart() > end) out.push_back({line.mid(end, match.capturedStart() - end), false});
    out.push_back({match.captured(), true});
    end = match.capturedEnd();
  }
  if (end < line.size()) out.push_back({line.mid(end), false});
  return out;
}

QString richText(const std::vector<Run>& runs) {
  // Built once, on the first call, from the key colour and weight constants.
  static const QString kKeyOpen = QStringLiteral("<span style=\"color:%1;font-weight:%2\">")
                                      .arg(kKeyColor.name(QColor::HexRgb))
                                      .arg(kKeyWeight);
  // Spaces kept as they are in the line; long lines still wrap.
  QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
  for (const Run& run : runs) {
    if (run.isKey) html += kKeyOpen + run.text.toHtmlEscaped() + QStringLiteral("</span>");
    else html += run.text.toHtmlEscaped();
  }
  return html + QStringLiteral("</span>");
}

}  // namespace log_line_style
