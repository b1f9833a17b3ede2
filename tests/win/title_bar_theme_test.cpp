// The title bar follows "AppsUseLightTheme" of a scratch HKEY_CURRENT_USER. Wine accepts every DWM
// attribute, so the DWM call is replaced by a recorder that can also refuse.
#include "runner/win/title_bar_theme.h"

#include <gtest/gtest.h>

#include <dwmapi.h>

#include <optional>
#include <vector>

#include "runner/win/main_window_messages.h"
#include "support/scratch_registry.h"

namespace orlimo::win {
namespace {

// Relative to the scratch HKEY_CURRENT_USER, where AppsUseLightTheme is written.
const std::wstring kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// One recorded call: the attribute number and the BOOL written to it.
struct DwmCall {
  DWORD attribute;
  BOOL value;
  bool operator==(const DwmCall&) const = default;
};

// Records calls; refuses the attributes listed in `refused`.
struct DwmRecorder {
  std::vector<DwmCall> calls;
  std::vector<DWORD> refused;
  // The lambda captures this, so the recorder must outlive every use of the setter. Each call is
  // recorded first and then refused with E_INVALIDARG if its attribute is listed.
  DwmAttributeSetter Setter() {
    return [this](HWND, DWORD attribute, const void* value, DWORD size) -> HRESULT {
      EXPECT_EQ(size, sizeof(BOOL));
      calls.push_back({attribute, *static_cast<const BOOL*>(value)});
      for (DWORD r : refused) {
        if (r == attribute) return E_INVALIDARG;
      }
      return S_OK;
    };
  }
};

// RegSetKeyValueW in WriteStoredValue creates the Personalize key path, which a fresh scratch hive
// lacks.
void StoreTheme(DWORD type, const void* data, DWORD size) {
  testing::WriteStoredValue(kPersonalize, L"AppsUseLightTheme", type, data, size);
}

void StoreTheme(DWORD value) { StoreTheme(REG_DWORD, &value, sizeof(value)); }

struct ThemeCase {
  const char* name;
  // When both optionals are empty, nothing is stored at all.
  std::optional<DWORD> dword;       // stored as REG_DWORD
  std::optional<std::wstring> text; // stored as REG_SZ
  std::vector<DwmCall> expected;
};

class TitleBarThemeTest : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(TitleBarThemeTest, FollowsTheUsersAppTheme) {
  testing::ScratchCurrentUser user;
  if (GetParam().dword) StoreTheme(*GetParam().dword);
  if (GetParam().text) {
    const std::wstring& text = *GetParam().text;
    StoreTheme(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  DwmRecorder dwm;
  // The handle is a dummy; the recorder ignores the HWND it is given, so no real window is needed.
  UpdateTitleBarTheme(reinterpret_cast<HWND>(1), dwm.Setter());
  EXPECT_EQ(dwm.calls, GetParam().expected);
}

// A stored 0 sets attribute 20 to TRUE, while 1 or any other number sets it to FALSE; an absent
// value or one of another type makes no call.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleBarThemeTest,
    ::testing::Values(ThemeCase{"dark", 0u, std::nullopt, {{20, TRUE}}},
                      ThemeCase{"light", 1u, std::nullopt, {{20, FALSE}}},
                      ThemeCase{"other_value_is_light", 7u, std::nullopt, {{20, FALSE}}},
                      ThemeCase{"absent_changes_nothing", std::nullopt, std::nullopt, {}},
                      ThemeCase{"wrong_type_changes_nothing", std::nullopt, L"0", {}}),
    [](const ::testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

TEST(TitleBarThemeFallbackTest, OlderWindowsRefusingAttribute20GetAttribute19) {
  testing::ScratchCurrentUser user;
  StoreTheme(0);
  // The aggregate fields are calls, then refused: here attribute 20 is refused.
  DwmRecorder dwm{{}, {20}};
  UpdateTitleBarTheme(reinterpret_cast<HWND>(1), dwm.Setter());
  // After 20 is refused, the same value is retried on attribute 19.
  EXPECT_EQ(dwm.calls, (std::vector<DwmCall>{{20, TRUE}, {19, TRUE}}));

  DwmRecorder refusesBoth{{}, {20, 19}};
  UpdateTitleBarTheme(reinterpret_cast<HWND>(1), refusesBoth.Setter());
  // With both refused, the update stops after the two attempts.
  EXPECT_EQ(refusesBoth.calls, (std::vector<DwmCall>{{20, TRUE}, {19, TRUE}})) << "no third try";
}

TEST(TitleBarThemeFallbackTest, A64BitValueIsTheWrongType) {
  testing::ScratchCurrentUser user;
  const ULONGLONG value = 0;
  StoreTheme(REG_QWORD, &value, sizeof(value));
  // Only a REG_DWORD counts; an 8-byte REG_QWORD, even holding 0, reads as absent.
  EXPECT_EQ(ReadAppsUseLightTheme(), std::nullopt);
}

TEST(TitleBarThemeWindowTest, ColourChangeMessageUpdatesTheTitleBarAndGoesOn) {
  testing::ScratchCurrentUser user;
  DwmRecorder dwm;
  // The window messages are given the recorder's setter, so title-bar updates triggered by
  // messages are recorded rather than sent to DWM.
  MainWindowMessages messages(L"OrlimoTitleBarThemeTestShow", dwm.Setter());
  // A real window of the system STATIC class, so Handle and the real DWM call have a valid handle.
  HWND window = CreateWindowExW(0, L"STATIC", L"theme", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  LRESULT result = 0;

  StoreTheme(1);
  // Handle returns false, so the message still goes on to default processing, yet each time it
  // rereads the registry and updates the title bar.
  EXPECT_FALSE(messages.Handle(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0, &result));
  StoreTheme(0);  // the user switches to dark
  EXPECT_FALSE(messages.Handle(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0, &result));
  // A message unrelated to colour produces no call.
  EXPECT_FALSE(messages.Handle(window, WM_SIZE, 0, 0, &result));
  // One call per colour change, in order: light first, then dark.
  EXPECT_EQ(dwm.calls, (std::vector<DwmCall>{{20, FALSE}, {20, TRUE}}));

  // The real DWM call on a real window (wine accepts it; Windows draws the dark bar).
  EXPECT_NO_FATAL_FAILURE(UpdateTitleBarTheme(window));
  DestroyWindow(window);
}

}  // namespace
}  // namespace orlimo::win
