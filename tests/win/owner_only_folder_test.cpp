// The settings folder on Windows: an explicit access list for its user only, protected from what
// the parent folder grants, and passed on to every file made inside it.
#include "platform/win/owner_only_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/win/text_encoding.h"
#include "platform/win/win32_error.h"
#include "support/test_programs.h"

namespace orlimo::win {
namespace {

class OwnerOnlyFolderTest : public ::testing::Test {
 protected:
  OwnerOnlyFolderTest() {
    // Spaces and letters outside ASCII on the way, as in a user profile named "Zoë Müller".
    parent_ = std::filesystem::temp_directory_path() / (testing::UniqueName(L"owner only") + L" Zoë Müller 設定");
    std::filesystem::create_directories(parent_);
  }
  ~OwnerOnlyFolderTest() override { std::filesystem::remove_all(parent_); }

  std::filesystem::path parent_;
};

std::string Describe(const AccessList& list) {
  std::string text = list.isProtected ? "protected:" : "inheriting:";
  for (const AccessEntry& entry : list.entries) {
    char head[64];
    std::snprintf(head, sizeof head, " [type %u flags 0x%02x mask 0x%08lx ", entry.type, entry.flags, static_cast<unsigned long>(entry.mask));
    text += head + ToUtf8(entry.sid) + "]";
  }
  return text;
}

// Wine keeps no access lists of its own: it shows one made from the Unix mode (SYSTEM and the
// user with full control, Everyone with what the other mode bits allow), and neither the
// protection nor inheritance survives. What it does model is who may enter: the folder's Unix
// mode follows the list it was created with.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

constexpr wchar_t kSystemSid[] = L"S-1-5-18";

// Full control for the current user, and nobody else let in.
void ExpectOnlyTheUserAllowed(const AccessList& list) {
  SCOPED_TRACE(Describe(list));
  const std::wstring user = CurrentUserSid();
  bool userHasFullControl = false;
  for (const AccessEntry& entry : list.entries) {
    if (entry.type != ACCESS_ALLOWED_ACE_TYPE) continue;
    if (entry.sid == user) {
      userHasFullControl = (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    } else {
      EXPECT_TRUE(UnderWine() && entry.sid == kSystemSid) << "also allowed: " << ToUtf8(entry.sid);
    }
  }
  EXPECT_TRUE(userHasFullControl);
}

// Exactly one entry, the user's, with these flags among its own.
void ExpectTheUsersSingleEntry(const AccessList& list, BYTE requiredFlags) {
  SCOPED_TRACE(Describe(list));
  ASSERT_EQ(list.entries.size(), 1u);
  const AccessEntry& entry = list.entries.front();
  EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(entry.sid, CurrentUserSid());
  EXPECT_EQ(entry.mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  EXPECT_EQ(entry.flags & requiredFlags, requiredFlags);
}

TEST_F(OwnerOnlyFolderTest, ANewFolderLetsInItsUserAlone) {
  const auto folder = parent_ / L"orlimo-doduz";
  ASSERT_TRUE(CreateOwnerOnlyFolder(folder));
  ASSERT_TRUE(std::filesystem::is_directory(folder));

  const AccessList list = ReadAccessList(folder);
  ExpectOnlyTheUserAllowed(list);
  if (UnderWine()) return;  // the rest is not modelled (see above)
  EXPECT_TRUE(list.isProtected) << "nothing is inherited from the parent";
  ExpectTheUsersSingleEntry(list, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(list.entries.front().flags & INHERITED_ACE, 0) << "the entry is the folder's own";
}

TEST_F(OwnerOnlyFolderTest, FilesAndFoldersMadeInsideGetTheUsersSingleEntry) {
  if (UnderWine()) GTEST_SKIP() << "wine does not pass access entries on to new files";
  const auto folder = parent_ / L"orlimo-doduz";
  ASSERT_TRUE(CreateOwnerOnlyFolder(folder));
  const auto file = folder / L"settings.json";
  std::ofstream(file) << "{}";
  const auto inner = folder / L"inner";
  std::filesystem::create_directory(inner);

  for (const auto& path : {file, inner}) {
    SCOPED_TRACE(path.filename().string());
    ExpectTheUsersSingleEntry(ReadAccessList(path), INHERITED_ACE);
  }
}

TEST_F(OwnerOnlyFolderTest, AnExistingFolderIsLeftAsItIs) {
  const auto folder = parent_ / L"existing";
  std::filesystem::create_directory(folder);
  const AccessList before = ReadAccessList(folder);

  EXPECT_FALSE(CreateOwnerOnlyFolder(folder));

  const AccessList after = ReadAccessList(folder);
  EXPECT_EQ(after.isProtected, before.isProtected);
  ASSERT_EQ(after.entries.size(), before.entries.size());
  for (size_t i = 0; i < after.entries.size(); ++i) {
    EXPECT_EQ(after.entries[i].sid, before.entries[i].sid);
    EXPECT_EQ(after.entries[i].mask, before.entries[i].mask);
  }
}

TEST_F(OwnerOnlyFolderTest, AMissingParentFailsWithTheSystemsReason) {
  try {
    CreateOwnerOnlyFolder(parent_ / L"missing" / L"orlimo-doduz");
    FAIL() << "created a folder below a missing one";
  } catch (const Win32Error& error) {
    EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_NE(std::string(error.what()).find("Could not create the folder"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("orlimo-doduz"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace orlimo::win
