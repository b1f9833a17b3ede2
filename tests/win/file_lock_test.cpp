// The settings store's lock on Windows: exclusive between holders, released when its holder ends
// however it ends, and never through a missing folder.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>

#include "support/named_event.h"
#include "support/test_programs.h"

namespace orlimo::win {
namespace {

// Each test gets its own folder under the temp directory, removed with everything in it when the
// test ends.
class FileLockTest : public ::testing::Test {
 protected:
  FileLockTest() {
    folder_ = std::filesystem::temp_directory_path() / testing::UniqueName(L"file-lock");
    std::filesystem::create_directories(folder_);
  }
  ~FileLockTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path lockPath() const { return folder_ / L"settings.json.lock"; }

  std::filesystem::path folder_;
};

TEST_F(FileLockTest, IsExclusiveBetweenHoldersAndLeavesItsFileInPlace) {
  // The first lock is kept on the heap so that reset() can destroy it mid-test. The second lock
  // then succeeds only because that destruction released the lock.
  auto first = std::make_unique<FileLock>(lockPath());
  FileLock second(lockPath());
  ASSERT_TRUE(first->tryLock());
  EXPECT_FALSE(second.tryLock());
  first.reset();
  EXPECT_TRUE(second.tryLock());
  // The lock file stays on disk after its holder is gone; only the lock is released.
  EXPECT_TRUE(std::filesystem::exists(lockPath()));
}

TEST_F(FileLockTest, AKilledHolderLeavesNoLockBehind) {
  const std::wstring eventName = testing::UniqueName(L"file-lock-held");
  // The child signals this named event once it holds the lock, so the test checks only after the
  // lock is really taken.
  testing::NamedEvent held(eventName);
  auto holder = std::make_unique<testing::ChildProcess>(
      testing::ProgramBesideTest(L"file_lock_tool"), L"\"" + lockPath().wstring() + L"\" " + eventName);
  ASSERT_TRUE(held.WaitFor(std::chrono::seconds(60)));
  FileLock mine(lockPath());
  EXPECT_FALSE(mine.tryLock());
  holder.reset();  // kills the holder
  bool taken = false;
  // The test retries for up to 600 × 100 ms, or 60 s, because the system may release a killed
  // process's lock a little after the process ends.
  for (int i = 0; i < 600 && !taken; ++i) {
    taken = mine.tryLock();
    if (!taken) Sleep(100);
  }
  EXPECT_TRUE(taken);
}

TEST_F(FileLockTest, AMissingFolderFailsWithTheSystemsReason) {
  try {
    FileLock lock(folder_ / L"missing" / L"settings.json.lock");
    // This line is reached only if the constructor did not throw.
    FAIL() << "opened a lock file in a missing folder";
  } catch (const FileLockError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open lock file "), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orlimo::win
