// The settings store's lock in its two kinds: shared holders keep out an exclusive one and the
// other way round; on Windows, neither kind keeps the other waiting for good.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/file_lock.h"

namespace {

class FileLockKinds : public ::testing::Test {
 protected:
  std::filesystem::path lockPath() const { return std::filesystem::path(dir_.filePath("settings.json.lock").toStdU16String()); }

 private:
  QTemporaryDir dir_;
};

TEST_F(FileLockKinds, SharedHoldersKeepOutAnExclusiveOneAndItKeepsThemOut) {
  FileLock firstReader(lockPath());
  FileLock secondReader(lockPath());
  FileLock writer(lockPath());
  ASSERT_TRUE(firstReader.tryLockShared());
  ASSERT_TRUE(secondReader.tryLockShared());
  EXPECT_FALSE(writer.tryLock());
  firstReader.unlock();
  EXPECT_FALSE(writer.tryLock());  // one reader is still in
  secondReader.unlock();
  ASSERT_TRUE(writer.tryLock());
  EXPECT_FALSE(firstReader.tryLockShared());
  EXPECT_FALSE(firstReader.isLocked());
  writer.unlock();
  EXPECT_TRUE(firstReader.tryLockShared());
  EXPECT_TRUE(firstReader.isLocked());
}

TEST_F(FileLockKinds, AHolderEndingReleasesItsKind) {
  FileLock writer(lockPath());
  auto reader = std::make_unique<FileLock>(lockPath());
  ASSERT_TRUE(reader->tryLockShared());
  EXPECT_FALSE(writer.tryLock());
  reader.reset();
  ASSERT_TRUE(writer.tryLock());

  auto otherWriter = std::make_unique<FileLock>(lockPath());
  writer.unlock();
  ASSERT_TRUE(otherWriter->tryLock());
  FileLock newReader(lockPath());
  EXPECT_FALSE(newReader.tryLockShared());
  otherWriter.reset();
  EXPECT_TRUE(newReader.tryLockShared());
}

TEST_F(FileLockKinds, OneKindAtATime) {
  FileLock lock(lockPath());
  ASSERT_TRUE(lock.tryLockShared());
  EXPECT_TRUE(lock.tryLockShared());  // already held: nothing changes
  EXPECT_THROW(lock.tryLock(), std::logic_error);
  lock.unlock();
  ASSERT_TRUE(lock.tryLock());
  EXPECT_THROW(lock.tryLockShared(), std::logic_error);
  lock.unlock();
  EXPECT_TRUE(lock.tryLockShared());
}

#ifdef _WIN32
TEST_F(FileLockKinds, AWaitingWriterKeepsNewReadersOutUntilItIsDoneOrGivesUp) {
  FileLock reader(lockPath());
  FileLock newReader(lockPath());
  auto writer = std::make_unique<FileLock>(lockPath());
  ASSERT_TRUE(reader.tryLockShared());
  EXPECT_FALSE(writer->tryLock());
  EXPECT_FALSE(newReader.tryLockShared());  // behind the waiting writer
  reader.unlock();
  ASSERT_TRUE(writer->tryLock());
  writer->unlock();
  ASSERT_TRUE(newReader.tryLockShared());

  // A writer that gives up while waiting lets readers in again: by unlock(), and by its end.
  EXPECT_FALSE(writer->tryLock());
  EXPECT_FALSE(reader.tryLockShared());
  writer->unlock();
  ASSERT_TRUE(reader.tryLockShared());
  reader.unlock();
  EXPECT_FALSE(writer->tryLock());
  writer.reset();
  EXPECT_TRUE(reader.tryLockShared());
}

TEST_F(FileLockKinds, ReadersThatWaitedForOneWriterGoBeforeTheNext) {
  FileLock writer(lockPath());
  FileLock reader(lockPath());
  ASSERT_TRUE(writer.tryLock());
  EXPECT_FALSE(reader.tryLockShared());  // in line
  writer.unlock();
  EXPECT_FALSE(writer.tryLock());  // the reader in line first
  ASSERT_TRUE(reader.tryLockShared());
  EXPECT_FALSE(writer.tryLock());
  reader.unlock();
  ASSERT_TRUE(writer.tryLock());
  writer.unlock();

  // A reader that gives up waiting leaves the line: by unlock(), and by its end.
  ASSERT_TRUE(writer.tryLock());
  EXPECT_FALSE(reader.tryLockShared());
  auto otherReader = std::make_unique<FileLock>(lockPath());
  EXPECT_FALSE(otherReader->tryLockShared());
  writer.unlock();
  reader.unlock();
  EXPECT_FALSE(writer.tryLock());
  otherReader.reset();
  EXPECT_TRUE(writer.tryLock());
}
#endif

}  // namespace
