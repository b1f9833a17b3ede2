// orlimoctl's service commands as a user runs them, against a fake background service. The
// program runs as a real process while this one's event loop serves its requests.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "support/fake_tessarine_service.h"
#include "platform/json_file_settings_store.h"
#include "platform/qprocess_runner.h"
#include "services/settings_keys.h"
#include "support/test_paths.h"

namespace {

// The settings receive this secret and the fake is built with it, so requests carry a secret the
// fake accepts unless a behaviour overrides that.
const QString kSecret = QStringLiteral("P0q2I2q2O6l0L2g9H0i5G5p3G4w9U2d2");

class OrlimoctlService : public testing::Test {
 protected:
  OrlimoctlService() {
    store.writeText(settings_keys::kServiceSecret, kSecret);
    // A copy of the program in a folder of its own ships no service binary: a command that
    // would install the service fails instead of installing the real one on this machine.
    EXPECT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
    EXPECT_TRUE(QFile::copy(testBinPath(QStringLiteral("orlimoctl")), program));
  }

  // An empty serviceUrl means the fake's own address; tests that check address validation pass
  // their own URL instead.
  ProcessOutcome run(const QStringList& args, const QString& serviceUrl = {}) {
    QStringList all{QStringLiteral("--settings-dir"), home.filePath(QStringLiteral("settings")),
                    QStringLiteral("--service-url"), serviceUrl.isEmpty() ? fake.baseUrl() : serviceUrl};
    all.append(args);
    QProcessRunner runner;
    return async::waitFor(runner.run(program, all));
  }

  QTemporaryDir home;
  // Declared after home so that the temporary folder already exists when this path is built from
  // it.
  const QString program = home.filePath(QStringLiteral("bin/orlimoctl"));
  JsonFileSettingsStore store{home.filePath(QStringLiteral("settings"))};
  FakeTessarineService fake{kSecret};
};

TEST_F(OrlimoctlService, ReadsAndChangesTheServiceState) {
  fake.setStatus(QStringLiteral("connected"));
  fake.appendLogLine(QStringLiteral("level=info msg=one"));
  fake.setTunnels(Document::parse(R"({"tunnels":[{"vpnIp":"10.1.0.2"}]})"));

  ProcessOutcome result = run({QStringLiteral("status")});
  EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
  EXPECT_EQ(result.standardOutput, QStringLiteral("connected\n"));
  EXPECT_EQ(result.standardError, QString());
  // The most recent request the fake recorded must carry the secret from the settings.
  EXPECT_EQ(fake.requests().back().secret, kSecret.toUtf8());  // the app's own secret

  EXPECT_EQ(run({QStringLiteral("logs")}).standardOutput, QStringLiteral("level=info msg=one\n"));
  EXPECT_EQ(run({QStringLiteral("tunnels")}).standardOutput, QStringLiteral("{\"tunnels\":[{\"vpnIp\":\"10.1.0.2\"}]}\n"));

  // "on" sets the fake's flag, a bare auto-connect prints the current state, and any word other
  // than on or off is wrong usage (exit 2).
  EXPECT_EQ(run({QStringLiteral("auto-connect"), QStringLiteral("on")}).exitCode, 0);
  EXPECT_TRUE(fake.autoConnect());
  EXPECT_EQ(run({QStringLiteral("auto-connect")}).standardOutput, QStringLiteral("on\n"));
  EXPECT_EQ(run({QStringLiteral("auto-connect"), QStringLiteral("maybe")}).exitCode, 2);

  // service-check: a current service that accepts the secret needs nothing.
  result = run({QStringLiteral("service-check")});
  EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
  // The check makes exactly one /version request when the service is current and accepts the
  // secret.
  EXPECT_EQ(fake.requestCount(QStringLiteral("/version")), 1);
}

TEST_F(OrlimoctlService, ReportsFailuresInOneLine) {
  // With the secret rejected, service-check reports the credential failure, and the message must
  // take exactly one line of standard error.
  fake.setBehaviour(FakeTessarineService::Behaviour::rejectSecret);
  ProcessOutcome result = run({QStringLiteral("service-check")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.standardError.startsWith(
      QStringLiteral("orlimoctl: The Tessarine service is running but did not accept this app's credentials")))
      << result.standardError.toStdString();
  EXPECT_EQ(result.standardError.count('\n'), 1);

  result = run({QStringLiteral("status")});
  EXPECT_EQ(result.exitCode, 1);
  // A plain command reports the same rejection as a request error with its code and the service's
  // reason.
  EXPECT_EQ(result.standardError, QStringLiteral("orlimoctl: ServiceRequestError(REQUEST_FAILED): Unauthorized: missing or wrong secret\n"));

  // No service binary is shipped beside this copy of the program.
  result = run({QStringLiteral("repair")});
  // repair installs the service, and this copy of the program has no service binary beside it, so
  // it fails with the missing path.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.standardError.startsWith(QStringLiteral("orlimoctl: Exception: Tessarine binary not found at: ")))
      << result.standardError.toStdString();

  // An unreachable fake produces the NETWORK_ERROR form of the message instead.
  fake.setReachable(false);
  result = run({QStringLiteral("status")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.standardError.startsWith(
      QStringLiteral("orlimoctl: ServiceRequestError(NETWORK_ERROR): Failed to communicate with service: ")))
      << result.standardError.toStdString();
}

TEST_F(OrlimoctlService, AServiceThatEchoesTheSecretNeverGetsItPrinted) {
  // The fake echoes the secret back; verbose output must show the header masked as asterisks, and
  // the secret itself may appear on neither stream, for each of the three commands.
  fake.setBehaviour(FakeTessarineService::Behaviour::echoSecret);
  fake.appendLogLine(QStringLiteral("level=info msg=one"));
  for (const QString& command : {QStringLiteral("status"), QStringLiteral("logs"), QStringLiteral("tunnels")}) {
    const ProcessOutcome result = run({QStringLiteral("--verbose"), command});
    EXPECT_EQ(result.exitCode, 0) << command.toStdString();
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("(x-secret ********)"))) << result.standardOutput.toStdString();
    EXPECT_FALSE(result.standardOutput.contains(kSecret)) << result.standardOutput.toStdString();
    EXPECT_FALSE(result.standardError.contains(kSecret)) << result.standardError.toStdString();
  }
}

TEST_F(OrlimoctlService, AnEndlessReplyFailsInOneLine) {
  // The fake sends a body that never ends; the program stops reading at 8388608 bytes (8 × 1024 ×
  // 1024) and reports one line.
  fake.setBehaviour(FakeTessarineService::Behaviour::endlessBody);
  ProcessOutcome result = run({QStringLiteral("status")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError,
            QStringLiteral("orlimoctl: ServiceRequestError(NETWORK_ERROR): Failed to communicate with service: the reply "
                           "is larger than 8388608 bytes\n"));
  // The start-up check finds no usable service and goes on to install it (no binary ships here).
  result = run({QStringLiteral("service-check")});
  // Without a usable service, service-check moves on to installing it and fails because no binary
  // ships beside this copy.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.standardError.startsWith(QStringLiteral("orlimoctl: Exception: Tessarine binary not found at: ")))
      << result.standardError.toStdString();
}

TEST_F(OrlimoctlService, TheServiceAddressMustBeOnThisMachine) {
  fake.setStatus(QStringLiteral("connected"));
  // Another spelling of the fake's own address.
  EXPECT_EQ(run({QStringLiteral("status")}, QStringLiteral("http://localhost:%1/").arg(fake.port())).exitCode, 0);
  // Each of these is refused as wrong usage: another host, a name that only begins with
  // "localhost", https, no scheme, a path, and embedded credentials.
  for (const QString& url : {QStringLiteral("http://192.168.1.10:27475"), QStringLiteral("http://localhost.example.com:1"),
                             QStringLiteral("https://127.0.0.1:27475"), QStringLiteral("127.0.0.1:27475"),
                             QStringLiteral("http://127.0.0.1:27475/api"), QStringLiteral("http://u:p@127.0.0.1:1")}) {
    const ProcessOutcome result = run({QStringLiteral("status")}, url);
    EXPECT_EQ(result.exitCode, 2) << url.toStdString();
    EXPECT_TRUE(result.standardError.startsWith(QStringLiteral("orlimoctl: --service-url: "))) << result.standardError.toStdString();
  }
  EXPECT_EQ(run({QStringLiteral("status")}, QStringLiteral("http://127.8.9.10:9")).exitCode, 1);  // accepted; nothing listens
}

}  // namespace
