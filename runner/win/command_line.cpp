/*
 * Splits a Windows command line into UTF-8 arguments. CollectArguments hands the process's own
 * line to ArgumentsFromCommandLine, which drops element 0, the program.
 */
#include "runner/win/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win/text_encoding.h"

namespace orlimo::win {

std::vector<std::string> CollectArguments() { return ArgumentsFromCommandLine(GetCommandLineW()); }

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
  if (!argv) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(argv[i]));
  // Freed only after the loop, because every converted string was read out of this block.
  LocalFree(argv);
  return arguments;
}

}  // namespace orlimo::win
