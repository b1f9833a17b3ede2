/*
 * Keeps the current user's start-up entry as two registry values of the same name. Enable writes
 * the quoted command to the Run key and then the enabled mark to StartupApproved, and Disable
 * deletes both. IsEnabled reads both back and compares the stored command with the one built now.
 * A small RAII Key closes the registry handles, and failing calls throw Win32Error naming the
 * action, the value and the key path.
 */
#include "platform/win/startup_registry_entry.h"

#include <windows.h>

#include <array>

#include "platform/win/command_line_quoting.h"
#include "platform/win/text_encoding.h"
#include "platform/win/win32_error.h"

namespace orlimo::win {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// StartupApproved: first byte 2 = enabled (3 = switched off by the user), then a time stamp, 0 here.
constexpr std::array<BYTE, 12> kApprovedEnabled{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Owns one HKEY filled through out() and closes it on scope exit, also when WriteValue or
// DeleteValueIfPresent throws.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_) RegCloseKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &handle_; }
  HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

std::string Context(const char* action, const std::wstring& name, const wchar_t* key) {
  // Context("Could not write", L"App", kRunKey) gives: Could not write "App" in
  // HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
  return std::string(action) + " \"" + ToUtf8(name) + "\" in HKCU\\" + ToUtf8(key);
}

void WriteValue(const wchar_t* keyPath, const std::wstring& name, DWORD type, const void* data, DWORD size) {
  Key key;
  // Creates the key when it is missing, so StartupApproved\Run need not exist beforehand.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (status == ERROR_SUCCESS) status = RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  if (status != ERROR_SUCCESS) throw Win32Error(Context("Could not write", name, keyPath), static_cast<DWORD>(status));
}

void DeleteValueIfPresent(const wchar_t* keyPath, const std::wstring& name) {
  Key key;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, key.out());
  // A missing key means the value is already absent.
  if (status == ERROR_FILE_NOT_FOUND) return;
  if (status == ERROR_SUCCESS) status = RegDeleteValueW(key.get(), name.c_str());
  // A missing value is not an error either, so Disable can run twice.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    throw Win32Error(Context("Could not delete", name, keyPath), static_cast<DWORD>(status));
  }
}

}  // namespace

StartupRegistryEntry::StartupRegistryEntry(std::wstring appName, std::wstring programPath, std::vector<std::wstring> arguments)
    : appName_(std::move(appName)), programPath_(std::move(programPath)), arguments_(std::move(arguments)) {}

std::wstring StartupRegistryEntry::Command() const {
  // The path is always quoted: unquoted, a path with spaces would let Windows run C:\Program.exe.
  std::wstring command = L"\"" + programPath_ + L"\"";
  for (const auto& argument : arguments_) command += L" " + QuoteArgument(argument);
  return command;
}

void StartupRegistryEntry::Enable() const {
  const std::wstring command = Command();
  // REG_SZ takes its size in bytes including the terminating null: a 10-character command writes
  // 22 bytes.
  WriteValue(kRunKey, appName_, REG_SZ, command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  // The Run value is written first; if this second write fails, the Run value stays and Win32Error
  // is thrown.
  WriteValue(kApprovedKey, appName_, REG_BINARY, kApprovedEnabled.data(), kApprovedEnabled.size());
}

void StartupRegistryEntry::Disable() const {
  DeleteValueIfPresent(kRunKey, appName_);
  DeleteValueIfPresent(kApprovedKey, appName_);
}

bool StartupRegistryEntry::IsEnabled() const {
  // Any failed read counts as not enabled, including a value too long for this buffer.
  std::wstring stored(32768, L'\0');
  DWORD size = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, appName_.c_str(), RRF_RT_REG_SZ, nullptr, stored.data(), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The returned size counts the terminating null, which is dropped: 22 bytes give 10 characters.
  stored.resize(size / sizeof(wchar_t) - 1);
  // A Run value with another path or other arguments counts as not enabled.
  if (stored != Command()) return false;
  std::array<BYTE, 12> approved{};
  // A stored mark longer than 12 bytes fails the read, and that status counts as not enabled.
  DWORD approvedSize = approved.size();
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, appName_.c_str(), RRF_RT_REG_BINARY, nullptr,
                                      approved.data(), &approvedSize);
  // No StartupApproved value: Windows runs the entry. An odd first byte: switched off by the user.
  return status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && (approved[0] & 1) == 0);
}

}  // namespace orlimo::win
