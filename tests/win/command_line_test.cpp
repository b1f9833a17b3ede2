// The arguments that the app receives, taken from real child processes: Windows' own command-line
// splitting, the program dropped, UTF-16 -> UTF-8.
#include "runner/win/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/command_line_quoting.h"
#include "support/test_programs.h"

namespace orlimo::win {
namespace {

using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

// Starts arguments_tool with `commandLineTail` after its quoted path and returns what it received.
Arguments ReceivedBy(const std::wstring& commandLineTail) {
  // GetTempPathW returns the folder with a trailing backslash, so the unique file name can be
  // appended directly.
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring outPath = std::wstring(folder) + testing::UniqueName(L"orlimo-arguments") + L".bin";
  // The output path reaches the child through the ORLIMO_ARGUMENTS_OUT environment variable, so
  // the command line carries only the arguments under test.
  testing::ChildProcess child(testing::ProgramBesideTest(L"arguments_tool"), commandLineTail,
                              {{L"ORLIMO_ARGUMENTS_OUT", outPath}});
  EXPECT_EQ(child.WaitForExit(60s), 0u);
  std::ifstream in(std::filesystem::path(outPath), std::ios::binary);
  // Binary mode and istreambuf_iterator keep every byte, including the NUL bytes that separate
  // arguments.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream is closed before DeleteFileW, because deleting a file that still has an open handle
  // can fail.
  in.close();
  DeleteFileW(outPath.c_str());
  Arguments arguments;
  // Each NUL ends one argument. For example, the bytes "a\0\0" give "a" and "", so an empty
  // argument survives. An empty file gives no arguments, which is what the "none" case expects.
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\0', start);
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::wstring Quoted(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  // Arguments are joined with single spaces and each is quoted by QuoteArgument. An empty list
  // gives an empty tail, so the child sees only its program path.
  for (const auto& argument : arguments) line += (line.empty() ? L"" : L" ") + QuoteArgument(argument);
  return line;
}

struct ArgumentsCase {
  const char* name;
  std::vector<std::wstring> sent;
  Arguments received;
};

class QuotedArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

// Each case's sent list goes through QuoteArgument and a real child's splitting, and must come
// back as exactly its received list, which is the UTF-8 form of what was sent.
TEST_P(QuotedArgumentsTest, ReachTheAppUnchangedAsUtf8) {
  EXPECT_EQ(ReceivedBy(Quoted(GetParam().sent)), GetParam().received);
}

// The lambda turns each case's name field into its test name, so a failure shows which case broke.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"none", {}, {}},
        ArgumentsCase{"hidden", {L"--hidden"}, {"--hidden"}},
        ArgumentsCase{"non_ascii", {L"J\u00fcrgen", L"\u6771\u4eac", L"\U0001F600"},
                      {"J\xc3\xbcrgen", "\xe6\x9d\xb1\xe4\xba\xac", "\xf0\x9f\x98\x80"}},
        ArgumentsCase{"quotes", {L"say \"hi\"", L"\"", L""}, {"say \"hi\"", "\"", ""}},
        ArgumentsCase{"trailing_backslashes", {L"C:\\dir\\", L"C:\\with space\\\\", L"a\\\\\"b"},
                      {"C:\\dir\\", "C:\\with space\\\\", "a\\\\\"b"}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

// Tracing the raw text: c\\\"d has three backslashes before a quote, so n is 1, giving c\"d. In
// "g\\", two backslashes before the closing quote give one backslash, and the quote ends the
// token.
TEST(CommandLineTest, WindowsSplittingRulesApplyToARawCommandLine) {
  // Backslashes are literal unless they precede a quote; 2n+1 backslashes before a quote give n and
  // a literal quote.
  EXPECT_EQ(ReceivedBy(L"\"a b\" c\\\\\\\"d e\\f \"g\\\\\" --hidden"),
            (Arguments{"a b", "c\\\"d", "e\\f", "g\\", "--hidden"}));
}

TEST(CommandLineTest, AnArgumentThatIsNotValidUtf16BecomesEmptyText) {
  // 0xD800 is a high surrogate with no low surrogate after it, so that argument cannot become
  // UTF-8. Only it turns empty; its neighbours still arrive intact.
  const std::wstring loneSurrogate = std::wstring(L"x") + wchar_t(0xD800) + L"y";
  EXPECT_EQ(ReceivedBy(L"before " + loneSurrogate + L" after"), (Arguments{"before", "", "after"}));
}

TEST(CommandLineTest, TheProgramItselfIsNeverAmongTheArguments) {
  // This calls the splitter directly, with no child process. The first token, quoted or bare, is
  // taken as the program and dropped.
  EXPECT_EQ(ArgumentsFromCommandLine(L"\"C:\\Program Files\\orlimo_cloud.exe\""), Arguments{});
  EXPECT_EQ(ArgumentsFromCommandLine(L"orlimo_cloud.exe --hidden"), Arguments{"--hidden"});
}

}  // namespace
}  // namespace orlimo::win
