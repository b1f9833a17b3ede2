// Launch at startup on Windows through the Qt glue: the Run entry holds the program's path as
// Windows writes it (backslashes, quoted), whatever separators Qt gave. Works in a scratch copy of
// HKEY_CURRENT_USER, never the real user's.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QUuid>

#include "platform/factory.h"
#include "platform/launch_at_startup.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// HKEY_CURRENT_USER of this process pointed at a new empty key while the object lives.
class ScratchCurrentUser {
 public:
  ScratchCurrentUser()
      : path_(L"Software\\OrlimoTests\\" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdWString()) {
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, key_), ERROR_SUCCESS);
  }
  ~ScratchCurrentUser() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
  }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

std::optional<std::wstring> runValue(const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buffer);
}

TEST(LaunchAtStartupOnWindows, TheRunEntryHoldsTheQuotedNativePathAndHidden) {
  ScratchCurrentUser scratch;
  const auto launcher = platform::createLaunchAtStartup();
  launcher->setup(QStringLiteral("Orlimo Doduz"), QStringLiteral("C:/Program Files/Orlimo Dödüz/orlimo_cloud.exe"),
                  {QStringLiteral("--hidden")});
  EXPECT_FALSE(launcher->isEnabled());

  launcher->enable();
  EXPECT_EQ(runValue(L"Orlimo Doduz"), std::wstring(L"\"C:\\Program Files\\Orlimo Dödüz\\orlimo_cloud.exe\" --hidden"));
  EXPECT_TRUE(launcher->isEnabled());

  launcher->disable();
  EXPECT_EQ(runValue(L"Orlimo Doduz"), std::nullopt);
  EXPECT_FALSE(launcher->isEnabled());
}

TEST(LaunchAtStartupOnWindows, UseBeforeSetupIsRefused) {
  const auto launcher = platform::createLaunchAtStartup();
  EXPECT_THROW(launcher->enable(), std::logic_error);
}

}  // namespace
