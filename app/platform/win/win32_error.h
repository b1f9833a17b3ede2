#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace orlimo::win {

// The system's own text for a Win32 error code (FormatMessage, in the user's language, UTF-8,
// without the trailing line break); "error N" when the system has none.
std::string SystemMessage(DWORD code);

// A failed Win32 call: what() is the context, ": " and the system's message.
class Win32Error : public std::runtime_error {
 public:
  Win32Error(const std::string& context, DWORD code);
  DWORD code() const { return code_; }

 private:
  DWORD code_;
};

}  // namespace orlimo::win
