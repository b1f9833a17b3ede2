#pragma once

#include <windows.h>

#include <string>

#include "platform/win/running_copy.h"
#include "runner/win/title_bar_theme.h"

namespace orlimo::win {

// The runner's own handling of main-window messages, offered each message before the window's
// usual handling (on Windows, from the Qt glue's native event filter):
// - a second copy's show request: the window is shown, restored and brought to the front; handled
//   with result 0;
// - WM_DWMCOLORIZATIONCOLORCHANGED (the system theme changed): the title bar follows the theme; the
//   message then goes on to the window's usual handling.
class MainWindowMessages {
 public:
  explicit MainWindowMessages(const std::wstring& showWindowMessageName = InstanceNames{}.showWindowMessage,
                              DwmAttributeSetter setDwmAttribute = {});

  // True when the message was handled; *result then holds its result.
  bool Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  UINT showWindowMessage_;
  DwmAttributeSetter setDwmAttribute_;  // empty: DwmSetWindowAttribute
};

}  // namespace orlimo::win
