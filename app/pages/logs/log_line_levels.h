#pragma once

#include <QStringView>
#include <cstdint>

// The level markers of the service's log format: "level=debug", "level=info", "level=warn" and
// "level=error", anywhere in a line, in any case.
namespace log_line_levels {

enum LevelMarker : std::uint8_t {
  kDebugMarker = 1 << 0,
  kInfoMarker = 1 << 1,
  kWarnMarker = 1 << 2,
  kErrorMarker = 1 << 3,
};

// The markers a line holds, given the line already case-folded.
std::uint8_t markersOfFolded(QStringView foldedLine);

}  // namespace log_line_levels
