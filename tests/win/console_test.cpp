// The console rule with real processes: the parent's console when there is one; without one, a
// new console only while a debugger is attached.
#include "runner/win/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/test_programs.h"

namespace orlimo::win {
namespace {

using namespace std::chrono_literals;

// Each test runs console_tool, which writes what it found to the report_ file; the test then
// compares that text whole.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // A unique name per test keeps parallel runs from reading each other's reports.
    report_ = std::wstring(folder) + testing::UniqueName(L"orlimo-console") + L".txt";
  }
  void TearDown() override { DeleteFileW(report_.c_str()); }

  std::string Run(const std::wstring& arguments, DWORD creationFlags = 0) {
    const std::wstring program = testing::ProgramBesideTest(L"console_tool");
    // The program path is quoted as the first token, because CreateProcessW passes this line to
    // the child unchanged.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr,
                        &startup, &child)) {
      ADD_FAILURE() << "cannot start console_tool";
      // Returning an empty report makes the caller's comparison fail as well.
      return {};
    }
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    // The value is preset to 99, so a failed GetExitCodeProcess cannot read as a successful 0.
    DWORD code = 99;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::ifstream in{std::filesystem::path(report_)};
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::wstring report_;
};

TEST_F(ConsoleTest, StartedFromAConsoleTheProgramUsesThatConsole) {
  // DETACHED_PROCESS starts console_tool without the test runner's console. The words after the
  // report path choose which situation the tool sets up.
  EXPECT_EQ(Run(L"launch \"" + report_ + L"\" console", DETACHED_PROCESS), "console=1 rebound=0");
}

TEST_F(ConsoleTest, WithoutAConsoleOrADebuggerOutputStaysUnconnected) {
  EXPECT_EQ(Run(L"launch \"" + report_ + L"\"", DETACHED_PROCESS), "console=0 rebound=0");
}

TEST_F(ConsoleTest, WithoutAConsoleButUnderADebuggerANewConsoleIsOpened) {
  EXPECT_EQ(Run(L"launch \"" + report_ + L"\" debug", DETACHED_PROCESS), "console=1 rebound=1");
}

}  // namespace
}  // namespace orlimo::win
