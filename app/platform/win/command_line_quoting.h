#pragma once

#include <string>

namespace orlimo::win {

// Quotes one argument so that CommandLineToArgvW gives it back unchanged (quotes and the
// backslashes before them escaped); an argument without spaces, tabs or quotes stays as it is.
std::wstring QuoteArgument(const std::wstring& argument);

}  // namespace orlimo::win
