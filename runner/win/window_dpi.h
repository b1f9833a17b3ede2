#pragma once

#include <windows.h>

namespace orlimo::win {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

constexpr UINT kDefaultDpi = 96;

// A window's place in pixels for an origin and size in logical units (1/96 inch) at `dpi`, each
// product cut to whole pixels: (10, 10) 1280 x 720 is (15, 15) 1920 x 1080 at 144 DPI.
PixelRect ScaleToDpi(POINT origin, SIZE size, UINT dpi);

// The DPI of the monitor nearest to `point` (in pixels), 96 when the system cannot tell.
UINT DpiOfMonitorNear(POINT point);

// WM_DPICHANGED: moves and sizes the window to the rectangle that the system suggests (the
// message's lParam), keeping its z-order and activation. The program is per-monitor DPI aware (v2,
// in its manifest), so it follows a move to a monitor of another DPI this way.
void MoveToSuggestedRect(HWND window, const RECT& suggested);

}  // namespace orlimo::win
