// The process runner with shell scripts as its children, so Linux only (under wine a Windows
// program cannot run them as children).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "platform/qprocess_runner.h"

namespace {

QString writeScript(const QTemporaryDir& dir, const QString& body) {
  const QString path = dir.filePath(QStringLiteral("tool"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

}  // namespace

TEST(QProcessRunner, PassesEachArgumentAsItIsAndCollectsExitCodeAndOutput) {
  QTemporaryDir dir;
  const QString tool = writeScript(dir, QStringLiteral("printf '[%s]' \"$@\"; printf 'trouble: %s\\n' \"$1\" >&2; exit 7"));
  QProcessRunner runner;
  // No shell stands between: spaces, quotes, $ and ; reach the program untouched.
  const QStringList arguments{QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral("'q'; rm -rf x"), QString()};
  const ProcessOutcome result = async::waitFor(runner.run(tool, arguments));
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.standardOutput, QStringLiteral("[a b][$HOME]['q'; rm -rf x][]"));
  EXPECT_EQ(result.standardError, QStringLiteral("trouble: a b\n"));
}

TEST(QProcessRunner, GivesTheProgramItsStandardInputOrAnEmptyOne) {
  QTemporaryDir dir;
  const QString tool = writeScript(dir, QStringLiteral("cat"));
  QProcessRunner runner;
  EXPECT_EQ(async::waitFor(runner.run(tool, {}, std::chrono::seconds(20), "secret line\n")).standardOutput,
            QStringLiteral("secret line\n"));
  // Without input the program meets the end of its input at once, and never waits for more.
  const ProcessOutcome empty = async::waitFor(runner.run(tool, {}, std::chrono::seconds(20)));
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.standardOutput, QString());
}

TEST(QProcessRunner, AProgramThatCannotStartFailsAtOnce) {
  QTemporaryDir dir;
  QProcessRunner runner;
  EXPECT_THROW(async::waitFor(runner.run(dir.filePath(QStringLiteral("missing")), {})), ProcessStartError);
  // Present but not executable.
  QFile file(dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_THROW(async::waitFor(runner.run(file.fileName(), {})), ProcessStartError);
}

TEST(QProcessRunner, ACrashedProcessGivesExitCodeMinusOne) {
  QTemporaryDir dir;
  const QString tool = writeScript(dir, QStringLiteral("echo partial; kill -KILL $$"));
  QProcessRunner runner;
  const ProcessOutcome result = async::waitFor(runner.run(tool, {}));
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.standardOutput, QStringLiteral("partial\n"));
}

TEST(QProcessRunner, AProgramPastItsTimeLimitIsKilled) {
  QTemporaryDir dir;
  QProcessRunner runner;
  const QString hangs = writeScript(dir, QStringLiteral("exec sleep 600"));
  try {
    async::waitFor(runner.run(hangs, {}, std::chrono::milliseconds(200)));
    ADD_FAILURE() << "the run ended";
  } catch (const ProcessTimeoutError& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), hangs + QStringLiteral(" did not finish within 200 ms"));
  }
  // One that ends in time gives its outcome as without a limit.
  const QString quick = writeScript(dir, QStringLiteral("echo done; exit 3"));
  const ProcessOutcome result = async::waitFor(runner.run(quick, {}, std::chrono::minutes(5)));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.standardOutput, QStringLiteral("done\n"));
}
