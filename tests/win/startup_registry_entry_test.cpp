// The start-up entry against a scratch HKEY_CURRENT_USER: values read back byte for byte.
#include "platform/win/startup_registry_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/win/win32_error.h"
#include "support/scratch_registry.h"

namespace orlimo::win {
namespace {

using testing::ReadStoredValue;
using testing::ScratchCurrentUser;
using testing::StoredValue;

// Relative to HKEY_CURRENT_USER, which ScratchCurrentUser redirects, so the paths used by the
// entry and by the read-back helpers land in the same scratch hive.
const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// The path has spaces and a non-ASCII letter, so the command must quote it and the byte-for-byte
// comparison also checks the UTF-16 storage.
const std::wstring kProgram = L"C:\\Program Files\\Orlimo Doduz\\J\u00fcrgen\\orlimo_cloud.exe";

// Builds a REG_SZ value the way the registry holds it: UTF-16 units plus the terminating NUL, so
// "ab" gives (2 + 1) * 2 = 6 bytes.
StoredValue Text(const std::wstring& text) {
  StoredValue value{REG_SZ, {}};
  value.bytes.resize((text.size() + 1) * sizeof(wchar_t));
  std::memcpy(value.bytes.data(), text.c_str(), value.bytes.size());
  return value;
}

// Every test builds a fresh entry with the same name, program and single argument, so Enable in
// one object and IsEnabled in another must meet only through the registry.
StartupRegistryEntry ProductEntry() { return StartupRegistryEntry(L"Orlimo Doduz", kProgram, {L"--hidden"}); }

TEST(StartupRegistryEntryTest, CommandIsTheQuotedPathOneSpaceAndTheArguments) {
  EXPECT_EQ(ProductEntry().Command(), L"\"" + kProgram + L"\" --hidden");
  // The argument with a space is quoted; "end\" has no space and stays bare, so its trailing
  // backslash is passed through unchanged.
  EXPECT_EQ(StartupRegistryEntry(L"x", L"C:\\a.exe", {L"two words", L"end\\"}).Command(),
            L"\"C:\\a.exe\" \"two words\" end\\");
}

TEST(StartupRegistryEntryTest, EnableWritesTheRunCommandAndTheApprovedMarkByteForByte) {
  ScratchCurrentUser user;
  ProductEntry().Enable();

  EXPECT_EQ(ReadStoredValue(kRunKey, L"Orlimo Doduz"), Text(L"\"" + kProgram + L"\" --hidden"));
  // The approved value must be exactly 12 bytes of REG_BINARY, a leading 2 followed by eleven
  // zeros.
  EXPECT_EQ(ReadStoredValue(kApprovedKey, L"Orlimo Doduz"),
            (StoredValue{REG_BINARY, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_TRUE(ProductEntry().IsEnabled());
}

TEST(StartupRegistryEntryTest, EnableReplacesAnEntrySwitchedOffOrNamingAnotherProgram) {
  ScratchCurrentUser user;
  const std::wstring old = L"\"C:\\old\\orlimo_cloud.exe\" --hidden";
  testing::WriteStoredValue(kRunKey, L"Orlimo Doduz", REG_SZ, old.c_str(), (old.size() + 1) * sizeof(wchar_t));
  // A value whose first byte is 3, with nonzero bytes after it, makes IsEnabled report false;
  // Enable must overwrite all 12 bytes, not just the first.
  const BYTE switchedOff[12] = {3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0};
  testing::WriteStoredValue(kApprovedKey, L"Orlimo Doduz", REG_BINARY, switchedOff, sizeof(switchedOff));
  EXPECT_FALSE(ProductEntry().IsEnabled());

  ProductEntry().Enable();
  EXPECT_EQ(ReadStoredValue(kRunKey, L"Orlimo Doduz"), Text(L"\"" + kProgram + L"\" --hidden"));
  // Only the bytes are compared here; the type was already checked in the previous test.
  EXPECT_EQ(ReadStoredValue(kApprovedKey, L"Orlimo Doduz").bytes, (std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(ProductEntry().IsEnabled());
}

TEST(StartupRegistryEntryTest, DisableDeletesBothValuesAndLeavesOthersAlone) {
  ScratchCurrentUser user;
  const std::wstring other = L"C:\\other.exe";
  // An unrelated value under the same Run key shows that Disable removes only its own name.
  testing::WriteStoredValue(kRunKey, L"Other", REG_SZ, other.c_str(), (other.size() + 1) * sizeof(wchar_t));
  ProductEntry().Enable();

  ProductEntry().Disable();
  // An empty StoredValue is what ReadStoredValue returns for an absent value.
  EXPECT_EQ(ReadStoredValue(kRunKey, L"Orlimo Doduz"), StoredValue{});
  EXPECT_EQ(ReadStoredValue(kApprovedKey, L"Orlimo Doduz"), StoredValue{});
  EXPECT_EQ(ReadStoredValue(kRunKey, L"Other"), Text(other));
  EXPECT_FALSE(ProductEntry().IsEnabled());
}

TEST(StartupRegistryEntryTest, DisableWithoutAnEntryOrEvenTheKeysSucceeds) {
  ScratchCurrentUser user;
  // The scratch hive is still empty, so neither the values nor the Run and StartupApproved keys
  // exist yet.
  EXPECT_NO_THROW(ProductEntry().Disable());
  ProductEntry().Enable();
  testing::DeleteStoredValue(kApprovedKey, L"Orlimo Doduz");
  EXPECT_TRUE(ProductEntry().IsEnabled()) << "without a StartupApproved value Windows runs the entry";
  EXPECT_NO_THROW(ProductEntry().Disable());
  EXPECT_EQ(ReadStoredValue(kRunKey, L"Orlimo Doduz"), StoredValue{});
}

TEST(StartupRegistryEntryTest, RefusedWriteCarriesTheSystemMessage) {
  ScratchCurrentUser user;
  // Under a volatile key the registry refuses to create the lasting Run key.
  testing::CreateVolatileKey(L"Software\\Microsoft\\Windows\\CurrentVersion");
  // FAIL ends the test inside the try, so reaching it means Enable returned instead of throwing.
  try {
    ProductEntry().Enable();
    FAIL() << "the registry accepted the entry";
  } catch (const Win32Error& error) {
    EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_CHILD_MUST_BE_VOLATILE));
    // The message names the value, the full HKCU path of the Run key and then the system's text
    // for the code.
    const std::string expected = "Could not write \"Orlimo Doduz\" in HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " +
                                 SystemMessage(ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(std::string(error.what()), expected);
    EXPECT_NE(SystemMessage(ERROR_CHILD_MUST_BE_VOLATILE), "error 1021") << "the system's own text, not a number";
    // Printed so the text the system produced shows in the test output.
    std::printf("refused: %s\n", error.what());
  }
  // A refused write leaves nothing behind that counts as enabled.
  EXPECT_FALSE(ProductEntry().IsEnabled());
}

}  // namespace
}  // namespace orlimo::win
