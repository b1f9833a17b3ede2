#pragma once

#include <string>
#include <vector>

namespace orlimo::win {

// The arguments that the app module receives: the process's command line split as Windows splits
// it into argv (CommandLineToArgvW), without the program itself, each converted to UTF-8 with
// ToUtf8 (an argument that is not valid UTF-16 becomes empty text). Empty when the command line
// cannot be split.
std::vector<std::string> CollectArguments();

// The same for a given command line (whose first element is the program).
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine);

}  // namespace orlimo::win
