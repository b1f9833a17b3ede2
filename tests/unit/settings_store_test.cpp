// The JSON-file settings store on its own: types, privacy and a damaged file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/json_file_settings_store.h"
#include "support/temp_settings.h"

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

TEST(SettingsStore, ALockThatNamesNoProcessIsBrokenAfterAWhile) {
  // What a writer killed between creating its lock file and filling it in leaves behind.
  TempSettings settings;
  settings.store.writeText("before", "x");
  QFile lock(settings.store.filePath() + ".lock");
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.close();
  settings.store.writeText("after", "y");
  EXPECT_EQ(settings.store.readText("after"), "y");
  EXPECT_EQ(settings.store.readText("before"), "x");
}
