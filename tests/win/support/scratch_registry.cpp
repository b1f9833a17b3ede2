/*
 * Redirects this process's HKEY_CURRENT_USER to a fresh key under Software\OrlimoTests and offers
 * helpers that read, write and delete values through HKEY_CURRENT_USER. While a ScratchCurrentUser
 * lives, these helpers and the code under test therefore work on the scratch key; the object must
 * be created before them and outlive them.
 */
#include "support/scratch_registry.h"

#include <stdexcept>

#include "support/test_programs.h"

namespace orlimo::win::testing {

// UniqueName adds the process id and a counter, so parallel test processes and successive tests
// each get their own key.
ScratchCurrentUser::ScratchCurrentUser() : path_(L"Software\\OrlimoTests\\" + UniqueName(L"user")) {
  HKEY created = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the scratch registry key");
  }
  key_ = created;
  // From here on, every HKEY_CURRENT_USER call in this process opens key_ instead of the user's
  // hive.
  if (RegOverridePredefKey(HKEY_CURRENT_USER, key_) != ERROR_SUCCESS) {
    throw std::runtime_error("RegOverridePredefKey failed");
  }
}

ScratchCurrentUser::~ScratchCurrentUser() {
  // The override is removed first, so that path_ below is resolved under the real hive, where the
  // scratch key was created, rather than under the scratch key itself.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(key_);
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
}

StoredValue ReadStoredValue(const std::wstring& keyPath, const std::wstring& name) {
  StoredValue value;
  DWORD size = 0;
  // The first call passes no buffer and only learns the type and size; RRF_NOEXPAND keeps
  // REG_EXPAND_SZ text as stored. Any failure, including an absent value, gives REG_NONE with no
  // bytes.
  if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  value.bytes.resize(size);
  RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type,
               value.bytes.data(), &size);
  // Shrinks to the size the second call reports.
  value.bytes.resize(size);
  return value;
}

void WriteStoredValue(const std::wstring& keyPath, const std::wstring& name, DWORD type, const void* data, DWORD size) {
  if (RegSetKeyValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), type, data, size) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot write a test value");
  }
}

void DeleteStoredValue(const std::wstring& keyPath, const std::wstring& name) {
  // The result is ignored, so deleting a value that is not there passes silently.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str());
}

void CreateVolatileKey(const std::wstring& keyPath) {
  HKEY key = nullptr;
  // The key stays volatile after its handle is closed, so later attempts to create lasting subkeys
  // under it are refused.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create a volatile test key");
  }
  RegCloseKey(key);
}

}  // namespace orlimo::win::testing
