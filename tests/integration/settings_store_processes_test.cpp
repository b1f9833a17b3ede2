// The settings store shared by real processes: concurrent writers lose nothing, a reader never
// makes a change fail, and a writer killed at any moment leaves a whole file behind and no
// temporary file for long.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "platform/json_file_settings_store.h"
#include "support/temp_settings.h"
#include "support/test_paths.h"

namespace {

QString writerTool() {
  return testBinPath("settings_writer_tool");
}

void writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(contents);
}

// How many keys the writer tool's "settings_writer_tool DIR PREFIX COUNT BYTES" has written, as
// the values show them; -1 when they are not its first keys, each with its value (keys lost,
// values torn).
int countOfRun(const SettingsValues& values, const QString& prefix, int bytes) {
  const QJsonObject contents = values.contents();
  int count = 0;
  while (contents.contains(prefix + QString::number(count))) ++count;
  for (auto it = contents.begin(); it != contents.end(); ++it) {
    if (!it.key().startsWith(prefix)) continue;
    bool isIndex = false;
    const int index = it.key().mid(prefix.size()).toInt(&isIndex);
    if (!isIndex || index >= count || it.value().toString() != QString::number(index).leftJustified(bytes, QChar('x'))) return -1;
  }
  return count;
}

}  // namespace

TEST(SettingsStoreProcesses, TwoWritersOfDifferentKeysLoseNothing) {
  TempSettings settings;
  constexpr int kKeys = 150;
  QProcess first;
  QProcess second;
  first.start(writerTool(), {settings.path(), "first", QString::number(kKeys)});
  second.start(writerTool(), {settings.path(), "second", QString::number(kKeys)});
  // This process writes too, at the same time.
  for (int i = 0; i < kKeys; ++i) settings.store.writeBool("third" + QString::number(i), i % 2 == 0);
  ASSERT_TRUE(first.waitForFinished(60'000));
  ASSERT_TRUE(second.waitForFinished(60'000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

  for (int i = 0; i < kKeys; ++i) {
    const QString n = QString::number(i);
    EXPECT_EQ(settings.store.readText("first" + n), n);
    EXPECT_EQ(settings.store.readText("second" + n), n);
    EXPECT_EQ(settings.store.readBool("third" + n), i % 2 == 0);
  }
}

TEST(SettingsStoreProcesses, AReaderNeverMakesAChangeFailNorSeesAHalfWrittenFile) {
  // The window reads the settings whenever they change while orlimoctl changes them; on Windows a
  // file that is open for reading cannot be replaced.
  TempSettings settings;
  constexpr int kKeys = 150;
  constexpr int kValueBytes = 2'000;  // the file grows to ~300 KB: each read keeps it open a while
  QProcess writer;
  writer.start(writerTool(), {settings.path(), "k", QString::number(kKeys), QString::number(kValueBytes)});
  ASSERT_TRUE(writer.waitForStarted(60'000));
  JsonFileSettingsStore reader(settings.path());
  int seen = 0;
  while (!writer.waitForFinished(0)) {
    SettingsValues values;
    try {
      values = reader.values();
    } catch (const SettingsError& e) {
      FAIL() << "after " << seen << " changes: " << e.what();
    }
    const int count = countOfRun(values, "k", kValueBytes);
    ASSERT_GE(count, seen) << "keys lost or torn values after " << seen << " changes";
    seen = count;
  }
  ASSERT_EQ(writer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  EXPECT_EQ(countOfRun(reader.values(), "k", kValueBytes), kKeys);
  EXPECT_GT(reader.fileReads(), 10);  // it read while the writer wrote
}

TEST(SettingsStoreProcesses, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  TempSettings settings;
  settings.store.writeText("kept", "before the crashes");
  // What a killed writer leaves (the next writer removes it), and names beside it that are no
  // writer's temporary file and stay: one letter too few or too many, a digit, letters of one
  // case only (a copy the user made), the copy of a damaged file, another file's, a folder.
  const QDir folder(settings.path());
  writeFile(folder.filePath("settings.json.QsFwXe"), "{\"half\": ");
  const QStringList others = {"settings.json.AbcdE",  "settings.json.AbcdEfg", "settings.json.Ab1dEf",
                              "settings.json.backup", "settings.json.BACKUP",  "settings.json.damaged-20240101000000",
                              "other.json.AbcdEf"};
  for (const QString& name : others) writeFile(folder.filePath(name), "theirs");
  ASSERT_TRUE(folder.mkdir("settings.json.FoldEr"));
#ifndef Q_OS_WIN
  // A link of a temporary file's name, to a file elsewhere: neither is touched.
  QTemporaryDir elsewhere;
  writeFile(elsewhere.filePath("target"), "elsewhere");
  ASSERT_TRUE(QFile::link(elsewhere.filePath("target"), folder.filePath("settings.json.LinKed")));
#endif
  for (int round = 0; round < 15; ++round) {
    QProcess writer;
    writer.start(writerTool(), {settings.path(), "big", "0", "200000"});  // ~200 KB per write
    // Killed once it is writing, at a random point of its writes: a fixed pause after the start
    // would often end it while it still loads (a Qt program takes far longer to start under wine
    // than on Linux), and the round would prove nothing.
    ASSERT_TRUE(writer.waitForReadyRead(60'000)) << writer.readAllStandardError().toStdString();
    QThread::msleep(QRandomGenerator::global()->bounded(60));
    writer.kill();  // SIGKILL on Linux, TerminateProcess on Windows: no chance to clean up
    ASSERT_TRUE(writer.waitForFinished(60'000)) << "round " << round;

    QFile file(settings.store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round << ": " << error.errorString().toStdString();
    EXPECT_EQ(settings.store.readText("kept"), "before the crashes");
    EXPECT_EQ(settings.store.readText("big").value_or(QString()).size(), 200000);  // written before the kill
  }
  // A lock left behind by a killed writer does not block the next one, and that one removes the
  // killed writers' temporary files.
  settings.store.writeText("after", "ok");
  EXPECT_EQ(settings.store.readText("after"), "ok");
  const QRegularExpression temporary(QStringLiteral("^settings\\.json\\.(?=.*[a-z])(?=.*[A-Z])[A-Za-z]{6}$"));
  const QStringList temporaries = folder.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden).filter(temporary);
  EXPECT_TRUE(temporaries.isEmpty()) << "left behind: " << temporaries.join(", ").toStdString();
  for (const QString& name : others) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(file.readAll(), "theirs") << name.toStdString();
  }
  EXPECT_TRUE(QFileInfo(folder.filePath("settings.json.FoldEr")).isDir());
#ifndef Q_OS_WIN
  EXPECT_TRUE(QFileInfo(folder.filePath("settings.json.LinKed")).isSymLink());
  QFile target(elsewhere.filePath("target"));
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), "elsewhere");
#endif
}
