// The JSON-file settings store on its own: types, privacy, a damaged file, leftover locks, the
// in-memory copy and awaited writes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QProcess>
#include <QTimer>
#include <memory>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "platform/file_lock.h"
#include "platform/file_stamp.h"
#include "platform/json_file_settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"
#include "support/fake_host_resolver.h"
#include "support/temp_settings.h"
#include "support/test_paths.h"

namespace {

void writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(contents);
}

// Waits until the file's times lie far enough in the past that a cached copy of it is trusted,
// as for any file not written in the last moment.
void waitUntilSettled(const QString& path) {
  ASSERT_TRUE(waitUntil([&] { return FileStamp::of(path).isSettled(QDateTime::currentMSecsSinceEpoch()); }));
}

// Writes k = value through the awaited form and notes the value, or the error, when done.
// (A free function: g++ 12 mishandles by-value parameters of coroutine lambdas.)
QCoro::Task<void> writeAndNote(SettingsStore& store, QString value, QStringList& done) {
  try {
    co_await store.writeAsync(SettingKey<QString>{QStringLiteral("k")}, value);
    done.append(value);
  } catch (const SettingsError& e) {
    done.append(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace

TEST(SettingsStore, KeepsTypedValuesAndRefusesToReadThemAsAnotherType) {
  TempSettings settings;
  SettingsStore& store = settings.store;
  EXPECT_FALSE(store.readText("missing"));
  store.writeText("text", "h\xC3\xA9llo \"quoted\"\n");
  store.writeBool("flag", false);
  store.writeTextList("list", {"a:true", ""});

  // A second store on the same folder (another process, in effect) sees the same values.
  JsonFileSettingsStore other(settings.path());
  EXPECT_EQ(other.readText("text"), QString::fromUtf8("h\xC3\xA9llo \"quoted\"\n"));
  EXPECT_EQ(other.readBool("flag"), false);
  EXPECT_EQ(other.readTextList("list"), QStringList({"a:true", ""}));

  EXPECT_THROW(store.readBool("text"), SettingsError);
  EXPECT_THROW(store.readText("flag"), SettingsError);
  EXPECT_THROW(store.readTextList("text"), SettingsError);

  store.writeBool("text", true);  // a write may change a key's type
  EXPECT_EQ(store.readBool("text"), true);
  store.remove({"text", "flag", "never-there"});
  EXPECT_FALSE(store.readBool("text"));
  EXPECT_FALSE(store.readBool("flag"));
  EXPECT_TRUE(store.readTextList("list"));
}

// Mode bits; they mean nothing on NTFS, where win/settings_store_windows_test.cpp reads the
// folder's access list instead.
#ifndef Q_OS_WIN
TEST(SettingsStore, IsReadableByItsUserOnly) {
  TempSettings settings;
  const QString dir = settings.path() + "/nested/store";
  JsonFileSettingsStore store(dir);
  store.writeText("service_secret", "s");
  const auto filePermissions = QFileInfo(store.filePath()).permissions();
  EXPECT_EQ(filePermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
  EXPECT_TRUE(filePermissions & QFileDevice::ReadOwner);
  EXPECT_EQ(QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup), 0);
}
#endif

TEST(SettingsStore, ADamagedFileFailsReadsAndIsKeptAsideOnTheNextWrite) {
  TempSettings settings;
  {
    QFile file(settings.store.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"half\": ");
  }
  EXPECT_THROW(settings.store.readText("half"), SettingsError);
  settings.store.writeText("fresh", "start");
  EXPECT_EQ(settings.store.readText("fresh"), "start");
  const QStringList aside = QDir(settings.path()).entryList({"settings.json.damaged-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile kept(QDir(settings.path()).filePath(aside.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{\"half\": ");
}

TEST(SettingsStore, LockFilesLeftByAKilledWriterNeverBlockTheNextOne) {
  // What writers killed at the wrong moment left behind with the earlier lock: a lock file naming
  // a process that is gone, and the empty lock file of a writer killed while taking over a stale
  // lock (which blocked every writer for 30 s).
  TempSettings settings;
  JsonFileSettingsStore store(settings.path(), std::chrono::seconds(2));
  store.writeText("before", "x");
  writeFile(store.lockFilePath(), "999999999\nsettings_writer_tool\nlocalhost\n");
  writeFile(store.lockFilePath() + ".rmlock", "");
  store.writeText("after", "y");
  EXPECT_EQ(store.readText("after"), "y");
  EXPECT_EQ(store.readText("before"), "x");
}

TEST(SettingsStore, AChangeThatThrowsStoresNothing) {
  TempSettings settings;
  settings.store.writeText("kept", "1");
  EXPECT_THROW(settings.store.update([](SettingsValues& values) {
    values.writeText("kept", "2");
    throw std::runtime_error("changed my mind");
  }),
               std::runtime_error);
  EXPECT_EQ(JsonFileSettingsStore(settings.path()).readText("kept"), "1");
}

TEST(SettingsStore, TypedKeysReadTheirDefaultsWhenAbsent) {
  TempSettings settings;
  const DefaultedSettingKey<bool> relays{{"relays"}, true};
  const SettingKey<QStringList> list{"list"};
  EXPECT_EQ(settings.store.read(relays), true);
  EXPECT_EQ(settings.store.read(list), std::nullopt);
  settings.store.write(relays, false);
  settings.store.write(list, QStringList{"a"});
  EXPECT_EQ(settings.store.read(relays), false);
  EXPECT_EQ(settings.store.read(list), QStringList{"a"});
  settings.store.writeText("relays", "yes");
  EXPECT_THROW(settings.store.read(relays), SettingsError);
}

TEST(SettingsStoreCache, ReadsTheFileOnlyWhenItChanged) {
  TempSettings settings;
  settings.store.writeText("a", "1");
  waitUntilSettled(settings.store.filePath());
  JsonFileSettingsStore store(settings.path());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(store.readText("a"), "1");
  EXPECT_EQ(store.fileReads(), 1);

  // Another process changes the file: the next read sees it.
  QProcess writer;
  writer.start(testBinPath("settings_writer_tool"), {settings.path(), "b", "1"});
  ASSERT_TRUE(writer.waitForFinished(60'000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  EXPECT_EQ(store.readText("b0"), "0");
  EXPECT_EQ(store.readText("a"), "1");
}

TEST(SettingsStoreCache, SeesWritesOfTheSameSizeInTheSameMoment) {
  // Two writers, one right after the other: equal sizes, and file times that may not differ.
  TempSettings settings;
  JsonFileSettingsStore reader(settings.path());
  JsonFileSettingsStore other(settings.path());
  for (int i = 0; i < 100; ++i) {
    const QString mine = QStringLiteral("a%1").arg(i, 3, 10, QChar('0'));
    const QString theirs = QStringLiteral("b%1").arg(i, 3, 10, QChar('0'));
    reader.writeText("k", mine);
    ASSERT_EQ(reader.readText("k"), mine);
    other.writeText("k", theirs);
    ASSERT_EQ(reader.readText("k"), theirs) << i;
  }
}

TEST(SettingsStoreCache, AConnectReadsTheFileAtMostOnce) {
  // What a connect reads: the document, then the steps' exit node, cached device list, allowed
  // devices and relay switch.
  TempSettings settings;
  ConfigService::saveConfig(settings.store, "tun:\n  dev: mesh0\n");
  ConfigService::saveAllowedDevices(settings.store, AllowedDevices{{"laptop", true}});
  settings.store.write(settings_keys::kUseRelays, false);
  waitUntilSettled(settings.store.filePath());

  JsonFileSettingsStore store(settings.path());
  FakeHostResolver resolver;
  const QString processed = async::waitFor([&]() -> QCoro::Task<QString> {
    const QString stored = ConfigService::loadSavedConfig(store).value();
    co_return co_await config_manip::applyAllConfigProcessing(store, resolver, {}, stored, QStringLiteral("10.0.0.9"),
                                                              [](const QString&) {});
  }());
  EXPECT_TRUE(processed.contains(R"("use_relays":false)")) << processed.toStdString();
  EXPECT_TRUE(processed.contains(R"("host":"laptop")")) << processed.toStdString();
  EXPECT_EQ(store.fileReads(), 1);
}

TEST(SettingsStoreAsync, AWriteWaitsForAHeldLockWithoutBlockingTheEventLoop) {
  TempSettings settings;
  settings.store.writeText("k", "0");
  auto holder = std::make_unique<FileLock>(settings.store.lockFilePath().toStdU16String());
  ASSERT_TRUE(holder->tryLock());

  // Two changes wait for the lock; the event loop keeps running, and they land in order.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (++ticks == 10) holder.reset();  // the other writer finishes
  });
  ticker.start(5);
  QStringList done;
  QCoro::Task<void> first = writeAndNote(settings.store, "1", done);
  QCoro::Task<void> second = writeAndNote(settings.store, "2", done);
  EXPECT_TRUE(done.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return done.size() == 2; }, std::chrono::seconds(30)));
  EXPECT_GE(ticks, 10);
  EXPECT_EQ(done, QStringList({"1", "2"}));
  EXPECT_EQ(JsonFileSettingsStore(settings.path()).readText("k"), "2");
}

TEST(SettingsStoreAsync, AWriteFailsClearlyWhenTheLockStaysHeld) {
  TempSettings settings;
  JsonFileSettingsStore store(settings.path(), std::chrono::milliseconds(300));
  store.writeText("k", "0");
  FileLock holder(store.lockFilePath().toStdU16String());
  ASSERT_TRUE(holder.tryLock());

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);
  QStringList done;
  QCoro::Task<void> task = writeAndNote(store, "1", done);
  ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(done.first().startsWith("error: Settings file ")) << done.first().toStdString();
  EXPECT_TRUE(done.first().contains("is locked by another process")) << done.first().toStdString();
  EXPECT_GT(ticks, 0);
  EXPECT_THROW(store.writeText("k", "2"), SettingsError);  // the synchronous form, alike
  EXPECT_EQ(store.readText("k"), "0");
}
