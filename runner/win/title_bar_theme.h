#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace orlimo::win {

// Sets one DWM attribute of a window (DwmSetWindowAttribute's shape). Tests pass their own to see
// the calls: wine accepts every attribute, so the fallback cannot be seen with the real one.
using DwmAttributeSetter = std::function<HRESULT(HWND window, DWORD attribute, const void* value, DWORD size)>;

// The user's app theme: the DWORD "AppsUseLightTheme" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize; nothing when it is absent or
// not a DWORD.
std::optional<DWORD> ReadAppsUseLightTheme();

// Gives `window` a dark title bar when the user's apps use the dark theme (value 0) and a light one
// otherwise; leaves it alone when the theme cannot be read. Uses DWMWA_USE_IMMERSIVE_DARK_MODE (20)
// and, on Windows 10 builds before 20H1 that refuse it, the older number 19.
void UpdateTitleBarTheme(HWND window);
void UpdateTitleBarTheme(HWND window, const DwmAttributeSetter& setAttribute);

}  // namespace orlimo::win
