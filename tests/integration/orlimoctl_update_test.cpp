/*
 * Runs the built orlimoctl against a temporary settings folder to check its version and update
 * commands. orlimoctl() starts one child process and spins a local event loop until it ends, so a
 * TinyHttpServer in this process can answer its requests, then returns trimmed output. The first
 * test compares the version command with the shipped asset; the second sets the update server,
 * changes the server's reply between checks, and confirms which paths were requested and that
 * "default" restores the built-in address.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "support/temp_settings.h"
#include "support/tiny_http_server.h"
#include "support/test_paths.h"

namespace {

// Exit code -1 with empty output marks a run that crashed or was killed after the time limit.
struct CtlRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs orlimoctl on the settings in `settingsDir` while this process's event loop keeps the
// loopback server answering.
CtlRun orlimoctl(const QString& settingsDir, QStringList args) {
  QProcess process;
  args.prepend(settingsDir);
  args.prepend("--settings-dir");
  QEventLoop loop;
  // The loop ends on whichever comes first: the process finishing, a start or run error, or the 60
  // s timer.
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  process.start(testBinPath("orlimoctl"), args);
  loop.exec();
  // Still running means the timer fired; the process is killed and waited for so it does not
  // outlive the test, and an empty CtlRun is returned.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  // A crash reports -1 rather than QProcess's exit code; trimming lets tests compare without the
  // trailing newline.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
          QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

TEST(OrlimoctlUpdate, VersionIsTheShippedAsset) {
  TempSettings settings;
  QFile asset(testBinPath("data/assets/version.txt"));
  ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
  const CtlRun run = orlimoctl(settings.path(), {"version"});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The program's version must equal the asset file's text, ignoring surrounding whitespace.
  EXPECT_EQ(run.out, QString::fromUtf8(asset.readAll()).trimmed());
}

TEST(OrlimoctlUpdate, CheckAgainstTheConfiguredServer) {
  TempSettings settings;
  TinyHttpServer server;
  EXPECT_EQ(orlimoctl(settings.path(), {"update-server"}).out, "https://orlimo.cloud");

  // Plain http only for this machine; a bad address is wrong usage and changes nothing.
  EXPECT_EQ(orlimoctl(settings.path(), {"update-server", "http://example.org"}).exitCode, 2);
  EXPECT_EQ(orlimoctl(settings.path(), {"update-server", server.baseUrl()}).exitCode, 0);
  EXPECT_EQ(orlimoctl(settings.path(), {"update-server"}).out, server.baseUrl());

  // A 200 reply naming 999.0.0 is reported as a new version.
  server.setReply({200, "999.0.0\n"});
  CtlRun run = orlimoctl(settings.path(), {"check-update"});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, "New version available: 999.0.0");

  // With a 404 the body is ignored even though it names a version, so the status decides the
  // result.
  server.setReply({404, "999.0.0"});
  run = orlimoctl(settings.path(), {"check-update"});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, "No newer version found");
  // Both checks fetched /app-version.txt from the configured test server, not from the default
  // address.
  EXPECT_EQ(server.requestedPaths(), (QStringList{"/app-version.txt", "/app-version.txt"}));

  // "default" restores the built-in address that was shown before any change.
  EXPECT_EQ(orlimoctl(settings.path(), {"update-server", "default"}).exitCode, 0);
  EXPECT_EQ(orlimoctl(settings.path(), {"update-server"}).out, "https://orlimo.cloud");
}

}  // namespace
