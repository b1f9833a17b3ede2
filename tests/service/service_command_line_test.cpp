// The service program's command line as the app runs it: version, install, update (a second,
// private copy through the TESSARINE_* locations, on a free port), and removal.
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <csignal>

#include "install/installer.h"
#include "async/wait_for.h"
#include "service_fixture.h"
#include "support/process_run.h"

using namespace service_test;

namespace {

// A fixed secret of 32 visible ASCII characters, inside the 16 to 256 range that the refusal cases
// below enforce.
const QString kSecret = QStringLiteral("k3LrT9aQz0XbW2cVn8YsE4uPf6HgJ1mD");

// A relative path to the built service program, picked by CPU architecture: any name containing
// arm gives arm64, any other gives amd64.
QString serviceProgram() {
  return QStringLiteral("data/assets/resources/tessarine-linux-") +
         (QSysInfo::currentCpuArchitecture().contains(QStringLiteral("arm")) ? "arm64" : "amd64");
}

// Listening on port 0 lets the system pick a free localhost port; the port is read and then
// released when probe goes out of scope.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  return probe.serverPort();
}

// Reads the id the service wrote to service.pid; text that is not a number gives 0, which callers
// treat as no process.
qint64 recordedPid(const QString& stateDir) {
  return readFile(stateDir + "/service.pid").trimmed().toLongLong();
}

class ServiceCommandLineTest : public testing::Test {
 protected:
  void TearDown() override {
    // Whatever the test left running goes, by its recorded id.
    const qint64 pid = recordedPid(stateDir());
    // Only a positive id is killed, since kill with 0 would signal the test's whole process group.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  QString stateDir() const { return dir.filePath("state"); }

  ProcessResult run(const QStringList& args, const QByteArray& input = {}) {
    // The environment holds only these three variables, so the service keeps its state and program
    // under this test's temporary directory and listens on this test's port.
    QProcessEnvironment env;
    env.insert("TESSARINE_STATE_DIR", stateDir());
    env.insert("TESSARINE_PROGRAM_DIR", dir.filePath("program"));
    env.insert("TESSARINE_PORT", QString::number(port));
    return runBuiltProgram(serviceProgram(), args, input, env);
  }

  // install or update with the secret on standard input, as the app runs them.
  ProcessResult pair(const QString& command, const QString& secret) {
    // The secret goes on standard input followed by a newline, never on the command line.
    return run({command, "--secret-stdin"}, secret.toUtf8() + '\n');
  }

  // The app's client on the private copy's port runs the operation; gives its failure's text.
  template <typename T>
  T withClient(const QString& secret, const std::function<QCoro::Task<T>(DesktopVpnService&)>& operation) {
    // Each call builds fresh settings holding only the given secret and a client on the fixture's
    // port with a 20 second timeout; both are dropped once waitFor returns the operation's result.
    TempSettings settings;
    settings.store.writeText(QStringLiteral("service_secret"), secret);
    QProcessRunner runner;
    DesktopVpnServiceOptions options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    options.requestTimeout = 20s;
    DesktopVpnService client(settings.store, runner, options);
    client.useStoredSecret();
    return async::waitFor(operation(client));
  }

  QString statusWithSecret(const QString& secret) {
    try {
      return withClient<QString>(secret, [](DesktopVpnService& client) { return client.getStatus(); });
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
  }

  QTemporaryDir dir;
  quint16 port = freePort();
};

TEST_F(ServiceCommandLineTest, VersionIsAWholeNumberOfAtLeastTwelve) {
  const ProcessResult result = run({"version"});
  EXPECT_EQ(result.exitCode, 0);
  // toInt gives 0 for output that is not a number, so the at-least-12 check fails on it too.
  EXPECT_GE(result.out.trimmed().toInt(), 12) << result.out.toStdString();
}

TEST_F(ServiceCommandLineTest, InstallPairsUpdateReplacesAndUninstallRemoves) {
  const ProcessResult installed = pair("install", kSecret);
  ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();
  EXPECT_EQ(statusWithSecret(kSecret), QStringLiteral("disconnected"));
  const qint64 first = recordedPid(stateDir());
  EXPECT_GT(first, 0);

  // The secret is stored for the service's user only, and never appears in its log.
  EXPECT_EQ(QFileInfo(stateDir() + "/secret").permissions() & 0x0077, QFileDevice::Permissions());
  // The state directory itself is closed to group and others as well, not only the secret's file.
  EXPECT_EQ(QFileInfo(stateDir()).permissions() & 0x0077, QFileDevice::Permissions());
  EXPECT_FALSE(readFile(stateDir() + "/log.txt").contains(kSecret.toUtf8()));

  // With a tunnel up, the update ends the old service's Nebula too.
  NebulaNode lighthouse;
  const QString config = text(deviceConfig(lighthouse, dir.path()));
  withClient<void>(kSecret, [&](DesktopVpnService& client) { return client.connect(config); });
  ASSERT_TRUE(waitUntil([&] { return statusWithSecret(kSecret) == QStringLiteral("connected"); }, 30s));
  // Reads the children of the service's main thread from /proc; with two children the list holds
  // two space-separated ids, toLongLong gives 0 and the assertion fails, so exactly one child,
  // Nebula, is expected.
  const qint64 nebula = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(first)).trimmed().toLongLong();
  ASSERT_GT(nebula, 0);

  const QString newSecret = QStringLiteral("Zq8vN2mB5xC7kL0pR4tY6wE1uI3oA9sD");
  // The update pairs with a new secret; the recorded id must change, and both the old service and
  // its Nebula must end.
  const ProcessResult updated = pair("update", newSecret);
  ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();
  EXPECT_NE(recordedPid(stateDir()), first);
  EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(first), 0) != 0; })) << "the old service ended";
  EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(nebula), 0) != 0; })) << "and its Nebula";
  EXPECT_EQ(statusWithSecret(newSecret), QStringLiteral("disconnected"));
  // The old secret is now refused; the text is lower-cased so the match does not depend on the
  // case of the word.
  EXPECT_TRUE(statusWithSecret(kSecret).toLower().contains(QStringLiteral("unauthorized")));

  const qint64 second = recordedPid(stateDir());
  // Uninstall ends the second service and removes both the state directory and the installed
  // program.
  const ProcessResult removed = run({"uninstall"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
  EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(second), 0) != 0; }));
  EXPECT_FALSE(QFileInfo::exists(stateDir()));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("program/tessarine-service")));
}

TEST_F(ServiceCommandLineTest, WrongUsageAndUnusableSecretsAreRefused) {
  const QByteArray line = kSecret.toUtf8() + '\n';
  const struct {
    QStringList args;
    QByteArray input;
    int exitCode;
    const char* error;
  } cases[] = {
      {{}, {}, 2, "usage:"},
      {{"install"}, line, 2, "install needs --secret-stdin and nothing else"},
      // A secret among the arguments is visible in every user's process list: never taken.
      {{"install", "--secret", kSecret}, {}, 2, "--secret is not taken"},
      {{"update", "--secret-stdin", "--secret", kSecret}, {}, 2, "--secret is not taken"},
      {{"install", "--secret-stdin"}, {}, 2, "install found no secret on standard input"},
      {{"install", "--secret-stdin"}, "\n" + line, 2, "install found no secret on standard input"},
      {{"install", "--secret-stdin"}, "short\n", 2, "The secret must be 16 to 256 visible ASCII characters"},
      {{"install", "--secret-stdin"}, kSecret.toUtf8() + " x\n", 2, "The secret must be 16 to 256 visible ASCII"},
      {{"update", "--secret-stdin", "extra"}, line, 2, "update needs --secret-stdin and nothing else"},
      {{"fly"}, {}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = run(c.args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.error))) << result.err.toStdString();
  }
  // None of the refused cases may leave a stored secret behind.
  EXPECT_FALSE(QFileInfo::exists(stateDir() + "/secret"));
}

TEST_F(ServiceCommandLineTest, ASecondServiceOnATakenPortFailsWithTheReason) {
  // The squatter holds the fixture's port, so the installed service cannot listen; install must
  // exit with 1 and give both its own failure and the underlying reason.
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress(QHostAddress::LocalHost), port));
  const ProcessResult result = pair("install", kSecret);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains(QStringLiteral("Failed to install the Tessarine service: the service did not start serving")))
      << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(QStringLiteral("cannot listen"))) << result.err.toStdString();
}

TEST(SystemdUnitTest, RunsTheInstalledProgramAndLogsBesideItsState) {
  InstallLayout layout;
  layout.programDirectory = QStringLiteral("/usr/local/libexec/tessarine");
  layout.stateDirectory = QStringLiteral("/var/orlimo-vpn");
  // systemdUnit only builds text from the layout, so the test installs nothing; the unit must run
  // the program directory's service with run, append its standard error to log.txt in the state
  // directory, and start with the multi-user target.
  const QString unit = Installer::systemdUnit(layout);
  EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=/usr/local/libexec/tessarine/tessarine-service run\n")));
  EXPECT_TRUE(unit.contains(QStringLiteral("StandardError=append:/var/orlimo-vpn/log.txt\n")));
  EXPECT_TRUE(unit.contains(QStringLiteral("WantedBy=multi-user.target")));
}

}  // namespace
