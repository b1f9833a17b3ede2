#pragma once

#include <string>
#include <string_view>

namespace orlimo::win {

// Strict UTF-16 -> UTF-8: text that is not valid UTF-16 (an unpaired surrogate) gives empty text,
// so a damaged argument never reaches the app half-converted.
std::string ToUtf8(std::wstring_view text);

// Strict UTF-8 -> UTF-16; invalid UTF-8 gives empty text.
std::wstring ToWide(std::string_view text);

}  // namespace orlimo::win
