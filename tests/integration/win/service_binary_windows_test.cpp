// The service binary as Windows runs it: found beside the program under data\assets\resources,
// at a path with spaces and letters outside ASCII, its arguments passed whole, its text read in
// the system's code page, and no console window of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "errors.h"
#include "platform/qprocess_runner.h"
#include "services/desktop_vpn_service.h"
#include "support/console_capture.h"
#include "support/temp_settings.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

// Runs real processes and records what was run.
class RecordingRunner : public ProcessRunner {
 public:
  QCoro::Task<ProcessOutcome> execute(QString program, QStringList arguments,
                                      std::optional<std::chrono::milliseconds> timeLimit,
                                      QByteArray standardInput) override {
    programs.append(program);
    runs.append(arguments);
    co_return co_await real.run(program, arguments, timeLimit, standardInput);
  }
  QProcessRunner real;
  QStringList programs;
  QList<QStringList> runs;
};

class ServiceBinaryOnWindows : public testing::Test {
 protected:
  ServiceBinaryOnWindows() {
    // As in an installation under "C:\Program Files\Orlimo Dödüz" by a user named in CJK letters.
    resources = QDir(base.path()).filePath(QStringLiteral("Orlimo Dödüz 設定/data/assets/resources"));
    EXPECT_TRUE(QDir().mkpath(resources));
    binary = QDir(resources).filePath(QStringLiteral("tessarine-windows-amd64.exe"));
    EXPECT_TRUE(QFile::copy(testBinPath(QStringLiteral("console_program_tool.exe")), binary));
  }

  ProcessOutcome run(const QStringList& arguments) { return async::waitFor(runner.run(binary, arguments)); }

  QTemporaryDir base;
  QString resources;
  QString binary;
  QProcessRunner runner;
};

// One argument per line ending in "\n".
QStringList decodeHexLines(const QString& output) {
  QStringList lines = output.split('\n');
  if (lines.value(lines.size() - 1).isEmpty()) lines.removeLast();
  QStringList decoded;
  for (const QString& line : lines) decoded.append(QString::fromUtf8(QByteArray::fromHex(line.toLatin1())));
  return decoded;
}

TEST_F(ServiceBinaryOnWindows, ArgumentsArriveWholeFromAPathWithSpacesAndNonAsciiLetters) {
  // Quotes, trailing backslashes and empty arguments are where Windows' command-line quoting bites.
  const QStringList arguments{QStringLiteral("install"),        QStringLiteral("--secret"),
                              QStringLiteral("a b \"c\" d\\"),  QStringLiteral("Zoë 設定"),
                              QString(),                        QStringLiteral("C:\\Program Files\\x\\"),
                              QStringLiteral("\\\\\"\\")};
  const ProcessOutcome result = run(arguments);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(decodeHexLines(result.standardOutput), arguments);
}

TEST_F(ServiceBinaryOnWindows, ItsTextIsReadInTheSystemsCodePage) {
  // "café" and a line end, as a program writes it in an ANSI code page such as 1252.
  const QByteArray bytes = QByteArray::fromHex("636166e90d0a");
  wchar_t wide[16] = {};
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), static_cast<int>(bytes.size()), wide, 16);
  const QString inCodePage = QString::fromWCharArray(wide, length);

  const ProcessOutcome result = run({QStringLiteral("bytes"), QString::fromLatin1(bytes.toHex())});
  EXPECT_EQ(result.standardOutput, inCodePage);
  if (GetACP() == 1252) EXPECT_EQ(result.standardOutput, QStringLiteral("café\r\n"));
  if (GetACP() != CP_UTF8) EXPECT_NE(result.standardOutput, QString::fromUtf8(bytes)) << "read as UTF-8";
}

// On Windows a child started without CREATE_NO_WINDOW shares the test's console window; wine gives
// console programs no console window either way, so there this passes without proving anything.
TEST_F(ServiceBinaryOnWindows, RunsWithoutAConsoleWindow) {
  const ProcessOutcome result = run({QStringLiteral("console-window")});
  EXPECT_EQ(result.standardOutput, QStringLiteral("none"));
}

TEST_F(ServiceBinaryOnWindows, IsFoundUnderResourcesAndRunForVersionAndInstall) {
  TempSettings settings;
  settings.store.writeText(QStringLiteral("service_secret"), QStringLiteral("Zq8WmN3vB7xK1pR5tY0uJ4hG6fD2sA9e"));
  RecordingRunner recording;
  DesktopVpnServiceOptions options;
  options.baseUrl = QStringLiteral("http://127.0.0.1:9");  // nothing listens: the service is down
  options.resourcesDirectory = resources;
  options.requestTimeout = 2s;
  options.statusPollInterval = 1h;
  options.startupDelay = 0ms;
  options.reachableTimeout = 300ms;
  options.reachableRetryInterval = 50ms;
  DesktopVpnService service(settings.store, recording, options);

  ConsoleCapture console;
  EXPECT_THROW(async::waitFor(service.initialize()), ServiceFailure);  // installed, but never reachable
  const QStringList lines = console.lines();

  ASSERT_EQ(recording.runs.size(), 2);
  EXPECT_EQ(QDir::cleanPath(recording.programs.value(0)), QDir::cleanPath(binary));
  EXPECT_EQ(recording.runs.value(0), QStringList{QStringLiteral("version")});
  EXPECT_EQ(recording.runs.value(1).value(0), QStringLiteral("install"));
  EXPECT_TRUE(lines.filter(QStringLiteral("Bundled service version: 13")).size() == 1) << lines.join('\n').toStdString();
}

}  // namespace
