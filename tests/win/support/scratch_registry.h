#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orlimo::win::testing {

// Points HKEY_CURRENT_USER of this process at a new empty key (RegOverridePredefKey) for the
// object's lifetime, so that tests never read or change the real user's settings; the key is
// deleted afterwards.
class ScratchCurrentUser {
 public:
  ScratchCurrentUser();
  ~ScratchCurrentUser();
  ScratchCurrentUser(const ScratchCurrentUser&) = delete;
  ScratchCurrentUser& operator=(const ScratchCurrentUser&) = delete;

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

// A value as stored: its type and its bytes; type REG_NONE and no bytes when absent.
struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  bool operator==(const StoredValue&) const = default;
};
StoredValue ReadStoredValue(const std::wstring& keyPath, const std::wstring& name);
void WriteStoredValue(const std::wstring& keyPath, const std::wstring& name, DWORD type, const void* data, DWORD size);
void DeleteStoredValue(const std::wstring& keyPath, const std::wstring& name);
// Creates a volatile key: the registry then refuses to create lasting keys under it.
void CreateVolatileKey(const std::wstring& keyPath);

}  // namespace orlimo::win::testing
