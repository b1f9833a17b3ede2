// The single-instance rule with two real processes: the first copy's window and the second copy's
// exit. Every test uses names of its own (mutex, message, title, events): tests run in parallel.
#include "platform/win/running_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "support/named_event.h"
#include "support/test_programs.h"

namespace orlimo::win {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::NamedEvent;
using testing::ProgramBesideTest;
using testing::UniqueName;

// Generous: the machine may be busy; nothing here waits this long when things work.
constexpr auto kLimit = 60s;
constexpr wchar_t kRunnerWindowClass[] = L"ORLIMO_DODUZ_RUNNER_WINDOW";  // runner_tool's

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    names_.mutex = L"Global\\" + UniqueName(L"OrlimoTestMutex");
    names_.showWindowMessage = UniqueName(L"OrlimoTestShowMessage");
    names_.windowTitle = UniqueName(L"Orlimo Doduz Test");
    events_ = UniqueName(L"OrlimoTestEvents");
    ready_ = std::make_unique<NamedEvent>(events_ + L"-ready");
    shown_ = std::make_unique<NamedEvent>(events_ + L"-shown");
    flushed_ = std::make_unique<NamedEvent>(events_ + L"-flushed");
  }

  std::wstring Arguments(const std::wstring& show) const {
    return L"--mutex \"" + names_.mutex + L"\" --message \"" + names_.showWindowMessage + L"\" --title \"" +
           names_.windowTitle + L"\" --show " + show + L" --events \"" + events_ + L"\"";
  }

  std::unique_ptr<ChildProcess> StartFirstCopy(const std::wstring& show) {
    auto first = std::make_unique<ChildProcess>(ProgramBesideTest(L"runner_tool"), Arguments(show));
    EXPECT_TRUE(ready_->WaitFor(kLimit)) << "the first copy never made its window";
    return first;
  }

  // Runs a second copy to its end; returns its exit code and how long it took.
  std::pair<std::optional<DWORD>, std::chrono::milliseconds> RunSecondCopy() {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess second(ProgramBesideTest(L"runner_tool"), Arguments(L"normal"));
    const auto code = second.WaitForExit(kLimit);
    return {code, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }

  // Waits until the window has handled every message posted to it before now.
  void Flush(HWND window) {
    ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
    ASSERT_TRUE(flushed_->WaitFor(kLimit));
  }

  // Ends the first copy through its window, as the app's quit does, and checks its exit code.
  static void Quit(HWND window, ChildProcess& first) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(kLimit), 0u);
  }

  InstanceNames names_;
  std::wstring events_;
  std::unique_ptr<NamedEvent> ready_, shown_, flushed_;
};

class FirstCopyStateTest : public SingleInstanceTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(FirstCopyStateTest, SecondCopyBringsTheWindowToTheFrontAndEndsWithZero) {
  const std::wstring show = GetParam();
  auto first = StartFirstCopy(show);
  const HWND window = FindMainWindow(names_.windowTitle);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(IsWindowVisible(window) != FALSE, show == L"minimised");
  EXPECT_EQ(IsIconic(window) != FALSE, show == L"minimised");

  const auto [code, elapsed] = RunSecondCopy();
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(shown_->WaitFor(kLimit)) << "the first copy never handled the show request";
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(GetTopWindow(nullptr), window);
  std::printf("second copy ended after %lld ms\n", static_cast<long long>(elapsed.count()));
  Quit(window, *first);
}

INSTANTIATE_TEST_SUITE_P(HiddenOrMinimised, FirstCopyStateTest, ::testing::Values(L"hidden", L"minimised"),
                         [](const auto& info) { return std::wstring(info.param) == L"hidden" ? "Hidden" : "Minimised"; });

TEST_F(SingleInstanceTest, SecondCopyBeforeTheTitleIsSetFindsNoWindowAndStillEndsWithZero) {
  auto first = StartFirstCopy(L"untitled");
  HWND window = FindWindowW(kRunnerWindowClass, L"orlimo_cloud");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(FindMainWindow(names_.windowTitle), nullptr);

  EXPECT_EQ(RunSecondCopy().first, 0u);
  Flush(window);
  EXPECT_FALSE(shown_->IsSet());
  EXPECT_FALSE(IsWindowVisible(window));
  Quit(window, *first);
}

TEST_F(SingleInstanceTest, AnotherProgramsWindowWithTheSameTitleIsNeverTheTarget) {
  auto first = StartFirstCopy(L"untitled");
  HWND firstWindow = FindWindowW(kRunnerWindowClass, L"orlimo_cloud");
  // Same title, no mark: a window of some other program, owned here by the test's thread.
  HWND stranger = CreateWindowExW(0, L"STATIC", names_.windowTitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(stranger, nullptr);

  EXPECT_EQ(RunSecondCopy().first, 0u);
  const UINT showMessage = ShowExistingWindowMessage(names_.showWindowMessage);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, stranger, showMessage, showMessage, PM_REMOVE));
  EXPECT_FALSE(IsWindowVisible(stranger));
  DestroyWindow(stranger);
  Quit(firstWindow, *first);
}

TEST_F(SingleInstanceTest, MutexReportsAnotherCopyOnlyWhileTheFirstHoldsIt) {
  {
    SingleInstanceLock first(names_.mutex);
    EXPECT_FALSE(first.AnotherCopyRunning());
    SingleInstanceLock second(names_.mutex);
    EXPECT_TRUE(second.AnotherCopyRunning());
  }
  SingleInstanceLock afterwards(names_.mutex);
  EXPECT_FALSE(afterwards.AnotherCopyRunning());
}

TEST(ShowExistingWindowMessageTest, IsTheSameNumberInEveryCopyAndNeverZero) {
  const UINT message = ShowExistingWindowMessage(L"OrlimoCloudShowExistingWindowMessage");
  EXPECT_NE(message, 0u);
  EXPECT_GE(message, 0xC000u);
  EXPECT_EQ(ShowExistingWindowMessage(L"OrlimoCloudShowExistingWindowMessage"), message);
}

}  // namespace
}  // namespace orlimo::win
