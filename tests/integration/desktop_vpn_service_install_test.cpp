// Installation, update and pairing of the background service: a fake service on a loopback port,
// and shipped binaries that are small scripts in a temporary resources folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "support/console_capture.h"
#include "errors.h"
#include "support/fake_tessarine_service.h"
#include "platform/qprocess_runner.h"
#include "services/desktop_vpn_service.h"
#include "services/settings_keys.h"
#include "support/temp_settings.h"

using namespace std::chrono_literals;
using Behaviour = FakeTessarineService::Behaviour;

namespace {

// The secret both sides share in every fixture: written into the settings and accepted by the fake
// service. Tests search arguments, failure texts and console lines for it to show it never appears
// there.
const QString kSecret = QStringLiteral("Zq8WmN3vB7xK1pR5tY0uJ4hG6fD2sA9e");

// Runs real processes and records their arguments; lets the test change the service's state
// after a command has run, as the real binary would.
class RecordingRunner : public ProcessRunner {
 public:
  // Appends arguments, standard input and time limit to three parallel lists at the same index
  // before running. Then it runs the real process and only after that calls afterRun, so the fake
  // service changes state once the script has exited, as it would after a real install or update.
  QCoro::Task<ProcessOutcome> execute(QString program, QStringList arguments,
                                      std::optional<std::chrono::milliseconds> timeLimit,
                                      QByteArray standardInput) override {
    runs.append(arguments);
    inputs.append(standardInput);
    timeLimits.append(timeLimit);
    ProcessOutcome result = co_await real.run(program, arguments, timeLimit, standardInput);
    // The command is the first argument; with no arguments value(0) gives an empty string, which
    // matches no command in afterRun.
    if (afterRun) afterRun(arguments.value(0), result);
    co_return result;
  }
  // The first argument of each recorded run, in order. For example, runs {"version"} and
  // {"update", "--secret-stdin"} give {"version", "update"}, the sequence the tests compare
  // against.
  QStringList commands() const {
    QStringList first;
    for (const QStringList& run : runs) first.append(run.value(0));
    return first;
  }

  // Starts the shell scripts that writeBinary leaves in the resources folder.
  QProcessRunner real;
  QList<QStringList> runs;
  QList<QByteArray> inputs;
  // Unlike runs and inputs, the tests below never clear this list; only a test on a fresh fixture
  // reads it.
  QList<std::optional<std::chrono::milliseconds>> timeLimits;
  std::function<void(const QString& command, const ProcessOutcome& result)> afterRun;
};

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and the shell passes it unchanged, with no expansion.
QString shellQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace('\'', QStringLiteral("'\\''"));
  return '\'' + quoted + '\'';
}

// How the shipped binary behaves, per command.
struct Binary {
  // What the version command prints; the default makes the shipped binary report 12.
  QString versionOutput = QStringLiteral("12\n");
  int versionExit = 0;
  // Prefixes the version branch with exec sleep 600, so that run never ends by itself and only the
  // runner's time limit stops it.
  bool versionHangs = false;
  // Exit code and standard-error text of the install command; a non-zero code makes afterRun leave
  // the fake untouched.
  int installExit = 0;
  QString installError;
  int updateExit = 0;
  QString updateError;
};

// What the service does once a successful install or update has run.
enum class After { up, rejects, down };

// Each test shares one fake service, one recording runner and the stored secret; afterInstall and
// afterUpdate decide what the fake becomes after a successful install or update.
class ServiceInstallation : public testing::Test {
 protected:
  // The stored secret and the fake's accepted secret start equal, so a reachable, normal fake
  // pairs at once.
  ServiceInstallation() {
    settings.store.writeText(settings_keys::kServiceSecret, kSecret);
    fake.setAcceptedSecret(kSecret);
    runner.afterRun = [this](const QString& command, const ProcessOutcome& result) {
      // A failed run (non-zero exit) leaves the fake as it was, so a refused update keeps the old
      // service running.
      if (result.exitCode != 0) return;
      if (command == QStringLiteral("install")) apply(afterInstall);
      if (command == QStringLiteral("update")) apply(afterUpdate);
    };
  }

  // down makes the fake unreachable; rejects keeps it reachable but refusing the secret; up makes
  // it reachable and normal.
  void apply(After after) {
    fake.setReachable(after != After::down);
    fake.setBehaviour(after == After::rejects ? Behaviour::rejectSecret : Behaviour::normal);
  }

  // Short limits so an unreachable service is given up on after 300 ms, retried every 50 ms, and
  // the hourly status poll never fires during a test.
  DesktopVpnServiceOptions options() const {
    DesktopVpnServiceOptions o;
    o.baseUrl = fake.baseUrl();
    o.resourcesDirectory = resources.path();
    o.requestTimeout = 2s;
    o.statusPollInterval = 1h;  // the poll is not what these tests look at
    o.startupDelay = 0ms;
    o.reachableTimeout = 300ms;
    o.reachableRetryInterval = 50ms;
    return o;
  }

  // The file the service looks for: tessarine-linux- plus this machine's processor name, e.g.
  // tessarine-linux-amd64 on an x86_64 Linux.
  QString binaryPath() const {
    const QString arch = DesktopVpnService::detectArch(DesktopVpnService::currentPlatformDescription());
    return QDir(resources.path()).filePath(QStringLiteral("tessarine-linux-") + arch);
  }

  // Writes a /bin/sh script that dispatches on its first argument; any other command exits 99.
  // Each chained arg fills the lowest-numbered placeholder left, so the calls fill %1 to %8 in
  // order. Both %8 slots get the check that reads one line from standard input and exits 97 unless
  // it equals the secret. printf's %s is not a numbered placeholder and stays as it is.
  void writeBinary(const Binary& b) {
    QFile file(binaryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString script = QStringLiteral(
                               "#!/bin/sh\n"
                               "case \"$1\" in\n"
                               "  version) %7printf '%s' %1; exit %2 ;;\n"
                               "  install) %8echo 'installing'; printf '%s' %3 >&2; exit %4 ;;\n"
                               "  update) %8printf '%s' %5 >&2; exit %6 ;;\n"
                               "esac\n"
                               "exit 99\n")
                               .arg(shellQuoted(b.versionOutput))
                               .arg(b.versionExit)
                               .arg(shellQuoted(b.installError))
                               .arg(b.installExit)
                               .arg(shellQuoted(b.updateError))
                               .arg(b.updateExit)
                               .arg(b.versionHangs ? QStringLiteral("exec sleep 600; ") : QString())
                               // The secret must arrive on standard input.
                               .arg(QStringLiteral("read -r s; [ \"$s\" = %1 ] || { echo 'no secret on stdin' >&2; exit 97; }; ")
                                        .arg(shellQuoted(kSecret)));
    file.write(script.toUtf8());
    file.close();
    // Owner-only read, write and execute, so the runner can start the script directly.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // initialize's failure message; empty when it succeeded.
  QString initializeFailure(DesktopVpnService& service) {
    // Runs initialize to completion. Only ServiceFailure is turned into a message; any other
    // exception propagates and fails the test.
    try {
      async::waitFor(service.initialize());
    } catch (const ServiceFailure& e) {
      return QString::fromStdString(e.message());
    }
    return {};
  }

  // install and update get the secret on standard input, and no run ever has it among its
  // arguments (which every user of the machine can read).
  void expectInstallAndUpdateCarryTheSecret() {
    // The same index selects the run and its standard input, since execute appends to both lists
    // together.
    for (qsizetype i = 0; i < runner.runs.size(); ++i) {
      const QStringList& run = runner.runs.at(i);
      EXPECT_FALSE(run.join(' ').contains(kSecret)) << run.join(' ').toStdString();
      if (run.value(0) == QStringLiteral("install") || run.value(0) == QStringLiteral("update")) {
        // The secret travels only as standard input: the arguments are exactly the command and
        // --secret-stdin.
        EXPECT_EQ(run, (QStringList{run.value(0), QStringLiteral("--secret-stdin")}));
        // Secret plus newline is what the script's read -r consumes as one line.
        EXPECT_EQ(runner.inputs.at(i), kSecret.toUtf8() + '\n');
      }
    }
  }

  TempSettings settings;
  QTemporaryDir resources;
  RecordingRunner runner;
  FakeTessarineService fake;
  After afterInstall = After::up;
  After afterUpdate = After::up;
};

// Each case builds a new service against the shared fake and runner. running means reachable and
// normal, down unreachable, foreign reachable but rejecting the secret.
TEST_F(ServiceInstallation, StartUpOutcomes) {
  enum class Start { running, down, foreign };
  struct Case {
    const char* name;
    Start start;
    QString runningVersion;
    Binary binary;
    After afterUpdate;
    After afterInstall;
    QStringList commands;
    QString failure;  // empty: initialize succeeds
  };
  // Expected when the install succeeded but the fake stayed down for the whole reachableTimeout.
  const QString unreachable =
      QStringLiteral("The Tessarine service was installed but never became reachable on %1. Check the service status "
                     "(systemctl status TessarineService on Linux) and /var/orlimo-vpn/log.txt.")
          .arg(fake.baseUrl());
  const QStringList version{QStringLiteral("version")};
  const QStringList versionUpdate{QStringLiteral("version"), QStringLiteral("update")};
  const QStringList versionInstall{QStringLiteral("version"), QStringLiteral("install")};
  const QStringList versionUpdateInstall{QStringLiteral("version"), QStringLiteral("update"), QStringLiteral("install")};
  const Binary standard;
  Binary updateFails;
  updateFails.versionOutput = QStringLiteral("13");
  updateFails.updateExit = 1;
  updateFails.updateError = QStringLiteral("update refused");
  Binary bothFail = updateFails;
  bothFail.installExit = 2;
  bothFail.installError = QStringLiteral("no luck");
  Binary severalLines;
  severalLines.versionOutput = QStringLiteral("Tessarine service\n  13  \n\n");
  Binary silent;
  silent.versionOutput = QString();
  Binary versionFails;
  versionFails.versionOutput = QStringLiteral("99\n");
  versionFails.versionExit = 3;

  // Traced examples: running 11 with a silent binary still updates, so empty output counts as 12.
  // A binary printing 99 but exiting 3 leaves running 13 alone, so a failed run also counts as 12.
  // Four lines ending in "  13  " update running 12, so the last non-empty line is read trimmed.
  // When both update and install fail, only the install's "no luck" is reported. A foreign service
  // gets no command at all.
  const std::vector<Case> cases{
      {"equal version is left alone", Start::running, "12", standard, After::up, After::up, version, {}},
      {"newer version is left alone", Start::running, "13", standard, After::up, After::up, version, {}},
      {"older version is updated", Start::running, "11", standard, After::up, After::up, versionUpdate, {}},
      {"a version that is no number is updated", Start::running, "v12", standard, After::up, After::up, versionUpdate, {}},
      {"the last non-empty line is the shipped version", Start::running, "12", severalLines, After::up, After::up,
       versionUpdate, {}},
      {"no output counts as 12", Start::running, "11", silent, After::up, After::up, versionUpdate, {}},
      {"a failed version run counts as 12", Start::running, "13", versionFails, After::up, After::up, version, {}},
      {"a failed update is followed by an install", Start::running, "12", updateFails, After::up, After::up,
       versionUpdateInstall, {}},
      {"an updated service that rejects the secret is installed", Start::running, "11", standard, After::rejects,
       After::up, versionUpdateInstall, {}},
      {"an updated service that never answers is installed", Start::running, "11", standard, After::down, After::up,
       versionUpdateInstall, {}},
      {"only the reinstall's failure is reported", Start::running, "12", bothFail, After::up, After::up,
       versionUpdateInstall, QStringLiteral("Failed to install service: no luck")},
      {"a missing service is installed", Start::down, "12", standard, After::up, After::up, versionInstall, {}},
      {"an installed service that never answers", Start::down, "12", standard, After::up, After::down, versionInstall,
       unreachable},
      {"a service paired elsewhere is neither installed nor updated", Start::foreign, "1", standard, After::up, After::up,
       {}, {}},
  };
  // Runs and inputs are cleared and the binary rewritten per case. The fake and the settings carry
  // over, so each case resets version, reachability and behaviour itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBinary(c.binary);
    runner.runs.clear();
    runner.inputs.clear();
    afterUpdate = c.afterUpdate;
    afterInstall = c.afterInstall;
    fake.setVersion(c.runningVersion);
    fake.setReachable(c.start != Start::down);
    fake.setBehaviour(c.start == Start::foreign ? Behaviour::rejectSecret : Behaviour::normal);
    DesktopVpnService service(settings.store, runner, options());

    // An empty expected failure means initialize must succeed.
    EXPECT_EQ(initializeFailure(service), c.failure);
    EXPECT_EQ(runner.commands(), c.commands);
    expectInstallAndUpdateCarryTheSecret();
    // Only a foreign start leaves the pairing rejected and an error to show; an installed or
    // updated service was switched to accept the secret.
    EXPECT_EQ(service.pairingRejected(), c.start == Start::foreign);
    EXPECT_EQ(service.pairingError().has_value(), c.start == Start::foreign);
  }
}

// The script sleeps 600 s but the version run is cut off after 300 ms. The cut-off counts as 12,
// so running 11 is updated, and the update runs without a limit.
TEST_F(ServiceInstallation, AHungVersionRunIsCutOffAndCountsAsTwelve) {
  EXPECT_EQ(DesktopVpnServiceOptions{}.versionRunTimeout, 10s);
  Binary hung;
  hung.versionHangs = true;
  writeBinary(hung);
  fake.setVersion(QStringLiteral("11"));
  DesktopVpnServiceOptions o = options();
  o.versionRunTimeout = 300ms;
  DesktopVpnService service(settings.store, runner, o);
  ConsoleCapture capture;
  EXPECT_EQ(initializeFailure(service), QString());
  // Only the version run is limited: install and update may wait on an administrator.
  EXPECT_EQ(runner.commands(), (QStringList{QStringLiteral("version"), QStringLiteral("update")}));
  EXPECT_EQ(runner.timeLimits, (QList<std::optional<std::chrono::milliseconds>>{300ms, std::nullopt}));
  const QStringList lines = capture.lines();
  EXPECT_EQ(lines.filter(QStringLiteral("Could not read bundled service version: ")).value(0),
            QStringLiteral("[DesktopVpnService] Could not read bundled service version: %1 did not finish within 300 ms")
                .arg(binaryPath()));
  EXPECT_TRUE(lines.contains(QStringLiteral("[DesktopVpnService] Service version outdated (running: 11, current: 12), updating...")));
}

// initialize succeeds against a service that rejects the secret but records the rejection.
// repairServicePairing then installs with this app's secret; a second repair whose install leaves
// the service rejecting throws and sets the rejection again.
TEST_F(ServiceInstallation, AForeignPairingIsReportedAndRepaired) {
  fake.setBehaviour(Behaviour::rejectSecret);
  writeBinary(Binary{});
  DesktopVpnService service(settings.store, runner, options());
  EXPECT_EQ(initializeFailure(service), QString());
  ASSERT_TRUE(service.pairingRejected());
  EXPECT_TRUE(service.pairingError()->startsWith(
      QStringLiteral("The Tessarine service is running but did not accept this app's credentials")));

  // Re-pairing installs with this app's secret; the service takes it.
  afterInstall = After::up;
  ConsoleCapture capture;
  async::waitFor(service.repairServicePairing());
  EXPECT_FALSE(service.pairingRejected());
  EXPECT_FALSE(service.pairingError().has_value());
  EXPECT_EQ(runner.runs.last().value(0), QStringLiteral("install"));
  expectInstallAndUpdateCarryTheSecret();
  // Initializing again after the repair still succeeds and keeps the pairing accepted.
  EXPECT_EQ(initializeFailure(service), QString());
  EXPECT_FALSE(service.pairingRejected());
  for (const QString& line : capture.lines()) EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();

  // An install after which the service still rejects the secret fails the repair.
  afterInstall = After::rejects;
  try {
    async::waitFor(service.repairServicePairing());
    ADD_FAILURE() << "the repair succeeded";
  } catch (const ServiceFailure& e) {
    EXPECT_EQ(e.message(),
              "The Tessarine service is running but rejected this app's credentials. Use \"re-pair\" to reset the "
              "service secret.");
  }
  EXPECT_TRUE(service.pairingRejected());
}

// Without a prior initialize, the repair still installs and passes the secret read from the
// settings on standard input.
TEST_F(ServiceInstallation, RepairBeforeInitializeUsesTheStoredSecret) {
  fake.setBehaviour(Behaviour::rejectSecret);
  writeBinary(Binary{});
  DesktopVpnService service(settings.store, runner, options());
  async::waitFor(service.repairServicePairing());
  EXPECT_EQ(runner.runs.last().value(0), QStringLiteral("install"));
  expectInstallAndUpdateCarryTheSecret();
}

// With the fake unreachable, initialize goes straight to install. Each case maps the script's
// standard error to the user-facing message; the last shows the secret masked with asterisks.
TEST_F(ServiceInstallation, InstallFailureTexts) {
  struct Case {
    QString standardError;
    QString message;
  };
  const std::vector<Case> cases{
      {"osascript: error -60005", "Administrator authentication failed. The password dialog may not have appeared "
                                  "properly. Please ensure you have administrator privileges and try again."},
      {"execution error: User canceled. (-128)", "User cancelled the administrator authentication."},
      {"execution error: not allowed", "Failed to execute with administrator privileges. This may be due to app "
                                       "sandboxing or security restrictions."},
      {"disk full\n", "Failed to install service: disk full\n"},
      // A binary that echoes its arguments does not get the secret into the message.
      {"bad arguments: install --secret " + kSecret, "Failed to install service: bad arguments: install --secret ********"},
  };
  fake.setReachable(false);
  for (const Case& c : cases) {
    Binary binary;
    binary.installExit = 1;
    binary.installError = c.standardError;
    writeBinary(binary);
    DesktopVpnService service(settings.store, runner, options());
    ConsoleCapture capture;
    EXPECT_EQ(initializeFailure(service), c.message);
    const QStringList lines = capture.lines();
    // The log carries the exit code and the script's standard output ("installing") but never the
    // secret.
    EXPECT_TRUE(lines.contains(QStringLiteral("[DesktopVpnService] Installation failed. Exit code: 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[DesktopVpnService] Stdout: installing")));
    for (const QString& line : lines) EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
  }
}

// With a 1 s limit and 100 ms retries, about ten probes are expected. The bounds 3 to 15 leave
// room for timing while still proving the wait is repeated and then ends.
TEST_F(ServiceInstallation, TheWaitForADownServiceGivesUpAfterItsLimit) {
  writeBinary(Binary{});
  afterInstall = After::down;
  fake.setReachable(false);
  DesktopVpnServiceOptions o = options();
  o.reachableTimeout = 1s;
  o.reachableRetryInterval = 100ms;
  DesktopVpnService service(settings.store, runner, o);
  ConsoleCapture capture;
  EXPECT_TRUE(initializeFailure(service).startsWith(QStringLiteral("The Tessarine service was installed but never became reachable")));
  // One start-up probe, then one every retry interval until the limit: about ten.
  const qsizetype probes = capture.lines().filter(QStringLiteral("Sending req. to service")).size();
  EXPECT_GE(probes, 3);
  EXPECT_LE(probes, 15);
}

// In every case no process is started. A current, reachable service needs no binary. A down or
// outdated one needs the shipped binary and fails when it is missing or its processor has none.
TEST_F(ServiceInstallation, MissingBinaryOrUnsupportedProcessor) {
  struct Case {
    const char* name;
    bool binary;
    QString platform;  // empty: this machine's
    bool serviceUp;
    QString runningVersion;
    QString failurePrefix;  // empty: succeeds
  };
  // The arch is the part of binaryPath after its last '-', e.g. amd64, so the expected text
  // follows this machine.
  const QString notFound = QStringLiteral("Tessarine binary not found at: ") + binaryPath() +
                           QStringLiteral(" (expected tessarine-linux-") + binaryPath().section('-', -1) +
                           QStringLiteral(" for linux/") + binaryPath().section('-', -1) + ')';
  const QString unsupported = QStringLiteral("Unsupported architecture: no Tessarine service binary is shipped for this platform (");
  const std::vector<Case> cases{
      {"no binary, current service", false, {}, true, "12", {}},
      {"no binary, service down", false, {}, false, "12", notFound},
      {"no binary, outdated service", false, {}, true, "11", notFound},
      {"other processor, current service", true, "riscv64 (linux)", true, "12", {}},
      {"other processor, outdated service", true, "riscv64 (linux)", true, "11", unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(binaryPath());
    if (c.binary) writeBinary(Binary{});
    runner.runs.clear();
    runner.inputs.clear();
    fake.setReachable(c.serviceUp);
    fake.setVersion(c.runningVersion);
    DesktopVpnServiceOptions o = options();
    // Only the service sees the overridden description; binaryPath still names this machine's
    // file.
    if (!c.platform.isEmpty()) o.platformDescription = c.platform;
    DesktopVpnService service(settings.store, runner, o);
    const QString failure = initializeFailure(service);
    if (c.failurePrefix.isEmpty()) {
      EXPECT_EQ(failure, QString());
    } else {
      EXPECT_TRUE(failure.startsWith(c.failurePrefix)) << failure.toStdString();
    }
    EXPECT_TRUE(runner.runs.isEmpty());
  }
}

// Processor words are matched whatever their case ("AArch64", "X64") and anywhere in the
// description. i386, plain arm and an empty description throw, naming the Qt version and the
// description.
TEST(DetectArch, NamesTheShippedProcessorOrFails) {
  const std::vector<std::pair<QString, QString>> supported{
      {"x86_64 (linux)", "amd64"}, {"Windows 11 X64", "amd64"}, {"arm64 (winnt)", "arm64"},
      {"AArch64 (linux)", "arm64"}, {"\"arm64\" on x64 emulation", "arm64"}};
  for (const auto& [description, arch] : supported) {
    EXPECT_EQ(DesktopVpnService::detectArch(description), arch) << description.toStdString();
  }
  for (const QString& description : {QStringLiteral("i386 (linux)"), QStringLiteral("arm (linux)"), QString()}) {
    try {
      DesktopVpnService::detectArch(description);
      ADD_FAILURE() << description.toStdString();
    } catch (const ServiceFailure& e) {
      EXPECT_EQ(QString::fromStdString(e.message()),
                QStringLiteral("Unsupported architecture: no Tessarine service binary is shipped for this platform "
                               "(Qt %1, \"%2\"). Supported architectures are x64 and arm64.")
                    .arg(QString::fromLatin1(qVersion()), description));
    }
  }
}

}  // namespace
