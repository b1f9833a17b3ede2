/*
 * Matches a window's title bar to the user's app theme. The registry value is read and turned into
 * a dark-mode BOOL, then set through a DWM attribute setter; the older attribute number is tried
 * when the newer one is refused.
 */
#include "runner/win/title_bar_theme.h"

#include <dwmapi.h>

namespace orlimo::win {
namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

}  // namespace

std::optional<DWORD> ReadAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

void UpdateTitleBarTheme(HWND window) {
  // The default setter is a thin lambda over DwmSetWindowAttribute, so both overloads share one
  // code path.
  UpdateTitleBarTheme(window, [](HWND target, DWORD attribute, const void* value, DWORD size) {
    return DwmSetWindowAttribute(target, attribute, value, size);
  });
}

void UpdateTitleBarTheme(HWND window, const DwmAttributeSetter& setAttribute) {
  const std::optional<DWORD> lightTheme = ReadAppsUseLightTheme();
  if (!lightTheme) return;
  // AppsUseLightTheme 0 gives TRUE (dark); 1, or any other value, gives FALSE.
  const BOOL dark = *lightTheme == 0 ? TRUE : FALSE;
  if (FAILED(setAttribute(window, kImmersiveDarkMode, &dark, sizeof(dark)))) {
    setAttribute(window, kImmersiveDarkModeBefore20H1, &dark, sizeof(dark));
  }
}

}  // namespace orlimo::win
