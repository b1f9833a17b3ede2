/*
 * Converts between UTF-16 and UTF-8 with the Win32 code-page calls, each in two passes: the first
 * measures the output, and the second fills a string of exactly that size.
 */
#include "platform/win/text_encoding.h"

#include <windows.h>

#include <climits>

namespace orlimo::win {

std::string ToUtf8(std::wstring_view text) {
  // Input longer than INT_MAX cannot be passed as an int length, so it gives empty text, as empty
  // input does.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // With an explicit length, no terminating null is counted or written.
  const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string result(static_cast<size_t>(needed), '\0');
  // If the second pass writes a different length, the result is empty text as well.
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, result.data(), needed, nullptr, nullptr) != needed) {
    return {};
  }
  return result;
}

std::wstring ToWide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring result(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), needed) != needed) return {};
  return result;
}

}  // namespace orlimo::win
