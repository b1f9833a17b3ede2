// The settings store shared by real processes: concurrent writers lose nothing, and a writer
// killed at any moment leaves a whole file behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>

#include "platform/json_file_settings_store.h"
#include "support/temp_settings.h"

namespace {

QString writerTool() {
  return QDir(ORLIMO_BIN_DIR).filePath("settings_writer_tool");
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
    ASSERT_TRUE(writer.waitForStarted());
    QThread::msleep(20 + QRandomGenerator::global()->bounded(60));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    writer.waitForFinished();

    QFile file(settings.store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round << ": " << error.errorString().toStdString();
    EXPECT_EQ(settings.store.readText("kept"), "before the crashes");
    const QString big = settings.store.readText("big").value_or(QString(200000, 'x'));
    EXPECT_EQ(big.size(), 200000);
  }
  // A lock left behind by a killed writer does not block the next one.
  settings.store.writeText("after", "ok");
  EXPECT_EQ(settings.store.readText("after"), "ok");
}
