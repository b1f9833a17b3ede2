/*
 * Filters main-window messages for the runner. The registered show message brings the window
 * forward and is consumed; a colorization change refreshes the title-bar theme but is passed on.
 */
#include "runner/win/main_window_messages.h"

#include <dwmapi.h>

namespace orlimo::win {

MainWindowMessages::MainWindowMessages(const std::wstring& showWindowMessageName, DwmAttributeSetter setDwmAttribute)
    : showWindowMessage_(ShowExistingWindowMessage(showWindowMessageName)), setDwmAttribute_(std::move(setDwmAttribute)) {}

bool MainWindowMessages::Handle(HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) {
  // The zero check stops an id of 0 from matching a message numbered 0 (WM_NULL).
  if (showWindowMessage_ != 0 && message == showWindowMessage_) {
    BringWindowToFront(window);
    *result = 0;
    return true;
  }
  if (message == WM_DWMCOLORIZATIONCOLORCHANGED) {
    if (setDwmAttribute_) {
      UpdateTitleBarTheme(window, setDwmAttribute_);
    } else {
      UpdateTitleBarTheme(window);
    }
  }
  return false;
}

}  // namespace orlimo::win
