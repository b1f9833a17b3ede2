/*
 * Turns a Win32 error code into readable text and wraps it, with a context, in an exception that
 * keeps the code.
 */
#include "platform/win/win32_error.h"

#include "platform/win/text_encoding.h"

namespace orlimo::win {

std::string SystemMessage(DWORD code) {
  LPWSTR buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  // A length of 0 means the system has no text for the code; the buffer is then still null and
  // LocalFree ignores it.
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  std::string message = ToUtf8(text);
  // Empty or unconvertible text falls back to the number: code 5 without text gives "error 5".
  return message.empty() ? "error " + std::to_string(code) : message;
}

Win32Error::Win32Error(const std::string& context, DWORD code)
    : std::runtime_error(context + ": " + SystemMessage(code)), code_(code) {}

}  // namespace orlimo::win
