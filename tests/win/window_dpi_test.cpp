#include "runner/win/window_dpi.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "runner/win/com_apartment.h"

namespace orlimo::win {
namespace {

TEST(WindowDpiTest, StartPlaceScalesWithTheMonitorsDpiCutToWholePixels) {
  const POINT origin{10, 10};
  const SIZE size{1280, 720};
  EXPECT_EQ(ScaleToDpi(origin, size, 96), (PixelRect{10, 10, 1280, 720}));
  EXPECT_EQ(ScaleToDpi(origin, size, 120), (PixelRect{12, 12, 1600, 900}));
  EXPECT_EQ(ScaleToDpi(origin, size, 144), (PixelRect{15, 15, 1920, 1080}));
  EXPECT_EQ(ScaleToDpi(origin, size, 168), (PixelRect{17, 17, 2240, 1260}));  // 17.5 is cut to 17
  EXPECT_EQ(ScaleToDpi(POINT{-10, 10}, size, 168), (PixelRect{-17, 17, 2240, 1260}));  // a monitor left of the main one
}

TEST(WindowDpiTest, MonitorDpiIsKnown) {
  // Wine reports 96 unless told otherwise; Windows the monitor's effective DPI.
  const UINT dpi = DpiOfMonitorNear(POINT{10, 10});
  EXPECT_GE(dpi, 96u);
}

TEST(WindowDpiTest, DpiChangeMovesTheWindowToTheSuggestedRectangleWithoutActivatingIt) {
  HWND window = CreateWindowExW(0, L"STATIC", L"dpi", WS_OVERLAPPEDWINDOW, 10, 10, 1280, 720, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  // Within the screen: wine's null display is 1024 x 768 and no window grows past it.
  const RECT suggested{150, 120, 150 + 600, 120 + 450};
  MoveToSuggestedRect(window, suggested);
  RECT now{};
  GetWindowRect(window, &now);
  EXPECT_EQ(now.left, 150);
  EXPECT_EQ(now.top, 120);
  EXPECT_EQ(now.right, 750);
  EXPECT_EQ(now.bottom, 570);
  EXPECT_EQ(GetForegroundWindow(), other);
  DestroyWindow(other);
  DestroyWindow(window);
}

TEST(ComApartmentTest, MainThreadIsASingleThreadedApartmentForTheObjectsLifetime) {
  // A thread of its own, so that no other test's COM state is involved.
  std::thread([] {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    {
      ComApartment com;
      EXPECT_TRUE(com.Initialised());
      ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
      EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA);
    }
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  }).join();
}

}  // namespace
}  // namespace orlimo::win
