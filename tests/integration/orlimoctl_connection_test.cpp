// orlimoctl connect and disconnect: the app's flows in a real process against a fake background
// service that this process serves while the command runs.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "platform/json_file_settings_store.h"
#include "platform/qprocess_runner.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/fake_tessarine_service.h"
#include "support/qt_printing.h"
#include "support/test_paths.h"

namespace {

// The fake is built with the same secret the constructor writes into the settings, so the
// program's requests are accepted only because both sides hold this value.
const QString kSecret = QStringLiteral("ConnSecretConnSecretConnSecret01");

QString logLine(const QString& rest) {
  // Builds a log line in the service's key=value style: a quoted time field with the current UTC
  // time in ISO 8601 form, then the given text.
  return QStringLiteral("time=\"%1\" %2").arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), rest);
}

class OrlimoctlConnection : public testing::Test {
 protected:
  // Stores the secret and a minimal configuration with one lighthouse host before each test, so
  // connect finds something to process and send.
  OrlimoctlConnection() {
    store.writeText(settings_keys::kServiceSecret, kSecret);
    ConfigService::saveConfig(store, "lighthouse:\n  hosts: ['10.42.0.1']\n");
  }

  // When the tunnel is started, the service logs this line.
  void onStartLog(const QString& line) {
    // The handler appends the line on every /start request, so the program can only see it after
    // it has asked the service to start the tunnel.
    QObject::connect(&fake, &FakeTessarineService::requestReceived, [this, line](const QString& path) {
      if (path == QStringLiteral("/start")) fake.appendLogLine(logLine(line));
    });
  }

  ProcessOutcome run(const QStringList& args) {
    // The settings folder and the fake's address always come before the test's own arguments;
    // waitFor blocks until the child process ends.
    QStringList all{"--settings-dir", home.filePath("settings"), "--service-url", fake.baseUrl()};
    all.append(args);
    QProcessRunner runner;
    return async::waitFor(runner.run(testBinPath("orlimoctl"), all));
  }

  QTemporaryDir home;
  JsonFileSettingsStore store{home.filePath("settings")};
  FakeTessarineService fake{kSecret};
};

}  // namespace

TEST_F(OrlimoctlConnection, ConnectWaitsForTheHandshake) {
  onStartLog("level=info msg=\"Handshake message received\" vpnIp=10.42.0.1");
  // The "10" is the wait limit in seconds, the same argument that yields the "No handshake within
  // 1 s" message below.
  const ProcessOutcome result = run({"connect", "10"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
  EXPECT_EQ(result.standardOutput, "Connected\n");
  // The stored configuration has only a lighthouse key, so a firewall section in what the fake
  // received shows connect sent the processed document.
  EXPECT_TRUE(fake.lastConfig().contains("\"firewall\""));  // the processed document
}

TEST_F(OrlimoctlConnection, ConnectReportsAnErrorOrTheTimeLimit) {
  onStartLog("level=error msg=\"Failed to open the tunnel device\"");
  ProcessOutcome result = run({"connect", "10"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.standardError.startsWith("orlimoctl: ")) << result.standardError.toStdString();

  fake.disconnect();  // no more log lines: nothing decides the attempt
  fake.clearLog();
  // With no log line appended on /start and the old log cleared, neither a handshake nor an error
  // arrives, so the 1 s limit decides the outcome.
  result = run({"connect", "1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError, "orlimoctl: No handshake within 1 s; the tunnel is still being set up\n");
  // A limit that is not a number is wrong usage, which exits with 2 rather than 1.
  EXPECT_EQ(run({"connect", "soon"}).exitCode, 2);
}

TEST_F(OrlimoctlConnection, DisconnectStopsTheTunnel) {
  fake.setStatus("connected");
  const ProcessOutcome result = run({"disconnect"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
  EXPECT_EQ(result.standardOutput, "Disconnected\n");
  // Exactly one /stop request is expected, and the fake's status must change because of it.
  EXPECT_EQ(fake.requestCount("/stop"), 1);
  EXPECT_EQ(fake.status(), "disconnected");
}
