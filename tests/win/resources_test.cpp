// The program's resources, read back from a built executable (runner_tool links the same
// resource script as the product).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/win/resource_ids.h"
#include "support/test_programs.h"

namespace orlimo::win {
namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  // runner_tool is loaded as a data file and image resource, so its resources can be read without
  // running any of its code.
  void SetUp() override {
    path_ = testing::ProgramBesideTest(L"runner_tool");
    module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // The guard is needed because a failed ASSERT in SetUp leaves module_ null.
    if (module_) FreeLibrary(module_);
  }

  // Returns the raw bytes of one resource, or an empty string when it is absent. The pointer stays
  // valid only while module_ is loaded.
  std::string Resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  std::wstring VersionString(const std::vector<BYTE>& info, const std::wstring& name) const {
    void* value = nullptr;
    UINT length = 0;
    // Only the 040904b0 block is searched; a string stored under another language or code page
    // reads as "<missing>".
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + name;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) return L"<missing>";
    // The length includes the terminating NUL, so length - 1 drops it. A length of 0 was already
    // rejected above, so this cannot underflow.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
  }

  std::wstring path_;
  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, ApplicationIconIsResource101) {
  // The icon group must exist, and LoadImageW must also be able to build a 32×32 icon from it.
  EXPECT_FALSE(Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP_ICON)).empty());
  HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  // GetIconInfo creates copies of the colour and mask bitmaps, which the caller has to delete.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
}

TEST_F(ResourcesTest, ManifestAsksForNoElevationPerMonitorV2AndWindows10) {
  int manifests = 0;
  // A lambda with no captures converts to the callback pointer. It counts each manifest through
  // the pointer passed as the last argument.
  EnumResourceNamesW(
      module_, RT_MANIFEST, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1) << "exactly one manifest: the toolchain adds none of its own";

  // Resource ID 1 is the manifest that Windows reads for an executable.
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST_F(ResourcesTest, VersionInformationNamesTheProduct) {
  DWORD ignored = 0;
  // A size of 0 means the file has no version resource.
  const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));

  EXPECT_EQ(VersionString(info, L"CompanyName"), L"Orlimo");
  EXPECT_EQ(VersionString(info, L"FileDescription"), L"Orlimo Doduz");
  EXPECT_EQ(VersionString(info, L"ProductName"), L"Orlimo Doduz");
  EXPECT_EQ(VersionString(info, L"InternalName"), L"orlimo_cloud");
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"orlimo_cloud.exe");
  EXPECT_EQ(VersionString(info, L"FileVersion"), L"3.2.0+17");
  EXPECT_EQ(VersionString(info, L"ProductVersion"), L"3.2.0+17");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // This signature confirms that the root value is a VS_FIXEDFILEINFO block.
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG(low, high) puts the major version in the high word. So 3.2.0+17 becomes 3 and 2 in
  // the MS word, and 0 and 17 in the LS word, with the build number 17 as the fourth field.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 3));  // 3.2
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(17, 0));  // .0.17
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 3));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(17, 0));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace orlimo::win
