/*
 * Converts logical window geometry to pixels, finds the effective DPI of a monitor, and applies
 * the rectangle that WM_DPICHANGED suggests.
 */
#include "runner/win/window_dpi.h"

#include <shellscalingapi.h>

namespace orlimo::win {

PixelRect ScaleToDpi(POINT origin, SIZE size, UINT dpi) {
  // Widened to long long so that a coordinate times the DPI cannot overflow int. For example, 1280
  // * 144 / 96 = 1920, and 1 * 144 / 96 = 1 after truncation.
  const auto scale = [dpi](LONG logical) { return static_cast<int>(static_cast<long long>(logical) * dpi / kDefaultDpi); };
  return {scale(origin.x), scale(origin.y), scale(size.cx), scale(size.cy)};
}

UINT DpiOfMonitorNear(POINT point) {
  const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  UINT dpiX = 0;
  UINT dpiY = 0;
  // A missing monitor, a failed query and a zero X DPI all fall back to 96.
  if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) return kDefaultDpi;
  return dpiX;
}

void MoveToSuggestedRect(HWND window, const RECT& suggested) {
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace orlimo::win
