// The settings store shared by real processes: concurrent writers lose nothing, and a writer
// killed at any moment leaves a whole file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "platform/json_file_settings_store.h"
#include "support/temp_settings.h"
#include "support/test_paths.h"

namespace {

QString writerTool() {
  return testBinPath("settings_writer_tool");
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

TEST(SettingsStoreProcesses, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  TempSettings settings;
  settings.store.writeText("kept", "before the crashes");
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
  // A lock left behind by a killed writer does not block the next one.
  settings.store.writeText("after", "ok");
  EXPECT_EQ(settings.store.readText("after"), "ok");
}
