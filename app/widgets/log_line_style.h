#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "pages/logs/log_line_levels.h"

// How one line of the service's log format is read and drawn: its level markers ("level=debug",
// "level=info", "level=warn", "level=error", anywhere in the line, in any case), the colour of
// its level, and its runs of text with every `key=` picked out.
namespace log_line_style {

using log_line_levels::kDebugMarker;
using log_line_levels::kErrorMarker;
using log_line_levels::kInfoMarker;
using log_line_levels::kWarnMarker;
using log_line_levels::markersOfFolded;

inline const QColor kErrorColor{0xFF, 0x57, 0x57};
inline const QColor kWarnColor{0xFF, 0xB7, 0x4D};
inline const QColor kDebugColor{0xBA, 0x68, 0xC8};
inline const QColor kInfoColor{0xFF, 0xFF, 0xFF};
inline const QColor kUnmarkedColor{0xFF, 0xFF, 0xFF, 179};  // white at 70 %
inline const QColor kKeyColor{0x64, 0xB5, 0xF6};
inline constexpr int kKeyWeight = 600;

// The colour of a line's level; the first marker of error, warn, debug, info found decides.
QColor baseColor(std::uint8_t markers);

struct Run {
  QString text;
  bool isKey = false;  // a key and its equals sign; otherwise text in the base colour
  bool operator==(const Run&) const = default;
};

// The bullet "● " followed by the line cut at every match of (\w+)= (the key and its equals
// sign as a key run, the text between in plain runs); empty runs are left out.
std::vector<Run> runs(const QString& line);

// The runs as rich text for a text item whose own colour is the base colour: keys in the key
// colour and weight, everything escaped.
QString richText(const std::vector<Run>& runs);

}  // namespace log_line_style
