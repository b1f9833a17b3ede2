// Installing the real service program through the app's own client, as two users of the machine
// would: re-pairing hands the service over clean, the background process owes nothing to its
// installer, and install and uninstall touch only what is the service's.
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "async/wait_for.h"
#include "errors.h"
#include "service_fixture.h"
#include "support/process_run.h"

using namespace service_test;

namespace {

QString serviceProgramName() {
  // Any architecture name containing "arm" picks arm64, and every other name picks amd64: "x86_64"
  // gives amd64.
  return QStringLiteral("tessarine-linux-") + (QSysInfo::currentCpuArchitecture().contains(QStringLiteral("arm")) ? "arm64" : "amd64");
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
  // The probe releases the port when it is destroyed, so the port is free but not reserved until
  // the service binds it.
  return probe.serverPort();
}

// One user of the app: its own settings folder and secret, the app's client on the private port.
struct AppUser {
  // Each user gets its own TempSettings, and with it its own secret, which is how two users of one
  // machine are modelled.
  AppUser(quint16 port, const QString& resources) {
    DesktopVpnServiceOptions options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    options.resourcesDirectory = resources;
    options.requestTimeout = 20s;
    options.startupDelay = 0ms;
    options.disconnectPause = 0ms;
    client = std::make_unique<DesktopVpnService>(settings.store, runner, options);
  }
  // Errors are returned as text so polling lambdas can compare the result, and tests can look for
  // "unauthorized" in a rejected reply.
  QString status() {
    try {
      return async::waitFor(client->getStatus());
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
  }

  TempSettings settings;
  QProcessRunner runner;
  std::unique_ptr<DesktopVpnService> client;
};

class ServiceInstallTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The app runs the service program with its own environment: the private copy's places.
    qputenv("TESSARINE_STATE_DIR", stateDir().toUtf8());
    qputenv("TESSARINE_PROGRAM_DIR", dir.filePath("program").toUtf8());
    qputenv("TESSARINE_PORT", QByteArray::number(port));
  }
  void TearDown() override {
    const qint64 pid = servicePid();
    // The pid > 0 guard matters: readFile returns 0 when there is no pid file, and kill with pid 0
    // would signal the test's whole process group.
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The variables are unset so that later tests in the same process start from a clean
    // environment.
    for (const char* name : {"TESSARINE_STATE_DIR", "TESSARINE_PROGRAM_DIR", "TESSARINE_PORT"}) qunsetenv(name);
  }

  QString stateDir() const { return dir.filePath("state"); }
  qint64 servicePid() const { return readFile(stateDir() + "/service.pid").trimmed().toLongLong(); }
  std::unique_ptr<AppUser> user(const QString& resources = testBinPath(QStringLiteral("data/assets/resources"))) {
    return std::make_unique<AppUser>(port, resources);
  }
  // The environment holds only the state folder, so uninstall works from that variable alone.
  ProcessResult uninstall() {
    QProcessEnvironment env;
    env.insert("TESSARINE_STATE_DIR", stateDir());
    return runBuiltProgram("data/assets/resources/" + serviceProgramName(), {"uninstall"}, {}, env);
  }
  static qint64 nebulaOf(qint64 service) {
    // Reads the child pids of the service's main thread. No child gives 0, and two children such
    // as "12 34" also fail to convert and give 0.
    return readFile(QStringLiteral("/proc/%1/task/%1/children").arg(service)).trimmed().toLongLong();
  }

  QTemporaryDir dir;
  quint16 port = freePort();
};

TEST_F(ServiceInstallTest, RePairingTakesTheServiceOverFromThePreviousUser) {
  // A installs the service, connects with auto-connect on, and goes away.
  auto a = user();
  async::waitFor(a->client->initialize());
  ASSERT_FALSE(a->client->pairingRejected());
  NebulaNode lighthouse;
  async::waitFor(a->client->connect(text(deviceConfig(lighthouse, dir.path()))));
  async::waitFor(a->client->setAutoConnect(true));
  ASSERT_TRUE(waitUntil([&] { return a->status() == QStringLiteral("connected"); }, 30s));
  // The tunnel process's pid is kept so the test can later check that it was ended.
  const qint64 nebula = nebulaOf(servicePid());
  ASSERT_GT(nebula, 0);

  // B finds the service paired with someone else and re-pairs it.
  auto b = user();
  async::waitFor(b->client->initialize());
  // B's secret differs from the one A installed, so B's first contact is rejected.
  ASSERT_TRUE(b->client->pairingRejected());
  async::waitFor(b->client->repairServicePairing());
  // initialize() runs again after the repair so that pairingRejected() reflects the new pairing.
  async::waitFor(b->client->initialize());
  EXPECT_FALSE(b->client->pairingRejected());

  // Nothing of A's is left to B: no tunnel, no configuration, auto-connect off.
  EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(nebula), 0) != 0; })) << "A's tunnel ended";
  spinFor(1500ms);  // time for an auto-connect that should not happen
  EXPECT_EQ(b->status(), QStringLiteral("disconnected"));
  EXPECT_EQ(nebulaOf(servicePid()), 0);
  EXPECT_FALSE(async::waitFor(b->client->getAutoConnect()));
  EXPECT_FALSE(QFileInfo::exists(stateDir() + "/last-config.json"));
  // A still sends its old secret, which the repaired service now refuses.
  EXPECT_TRUE(a->status().toLower().contains(QStringLiteral("unauthorized")));

  // B's own settings survive B's own reinstall (same secret): auto-connect brings B's tunnel back.
  async::waitFor(b->client->connect(text(deviceConfig(lighthouse, dir.path(), QStringLiteral("desk"), "10.42.0.3/16"))));
  async::waitFor(b->client->setAutoConnect(true));
  // This repair uses B's own secret again, so the auto-connect setting B just stored survives it.
  async::waitFor(b->client->repairServicePairing());
  EXPECT_TRUE(async::waitFor(b->client->getAutoConnect()));
  EXPECT_TRUE(waitUntil([&] { return b->status() == QStringLiteral("connected"); }, 30s));
  EXPECT_EQ(uninstall().exitCode, 0);
}

TEST_F(ServiceInstallTest, TheBackgroundServiceKeepsNothingOfItsInstaller) {
  // The installer inherits an open pipe and an environment variable from the app.
  int inherited[2];
  // Without close-on-exec, the pipe's descriptors pass into every program the test process starts.
  ASSERT_EQ(::pipe(inherited), 0);  // no close-on-exec: every child of the app has it
  // The pipe is identified by its /proc link target, so the same pipe can be recognised among the
  // service's descriptors.
  const QString pipeName = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(inherited[0])).symLinkTarget();
  // The variable is set only while initialize() runs the installer, and the service must not carry
  // it.
  qputenv("ORLIMO_INSTALLER_ONLY", "1");
  auto app = user();
  async::waitFor(app->client->initialize());
  qunsetenv("ORLIMO_INSTALLER_ONLY");
  ::close(inherited[0]);
  ::close(inherited[1]);

  const qint64 pid = servicePid();
  ASSERT_GT(pid, 0);
  QStringList environment = QString::fromUtf8(readFile(QStringLiteral("/proc/%1/environ").arg(pid))).split(QChar(0), Qt::SkipEmptyParts);
  // environ separates entries with NUL bytes, and only the part of each entry before '=' is kept.
  for (QString& entry : environment) entry = entry.section('=', 0, 0);
  environment.sort();
  // The service keeps exactly these three variable names and nothing else.
  EXPECT_EQ(environment, QStringList({"HOME", "LANG", "PATH"}));

  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  const auto target = [&](const char* fd) { return QFileInfo(fds.filePath(fd)).symLinkTarget(); };
  // Standard input is /dev/null, while output and errors both go to the state folder's log file.
  EXPECT_EQ(target("0"), QStringLiteral("/dev/null"));
  EXPECT_EQ(target("1"), QFileInfo(stateDir() + "/log.txt").canonicalFilePath());
  EXPECT_EQ(target("2"), target("1"));
  // Every descriptor the service holds is compared against the inherited pipe.
  for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
    EXPECT_NE(fd.symLinkTarget(), pipeName) << "descriptor " << fd.fileName().toStdString() << " came from the installer";
  }
  EXPECT_EQ(uninstall().exitCode, 0);
}

TEST_F(ServiceInstallTest, UninstallRemovesOnlyTheServicesOwnFiles) {
  auto app = user();
  async::waitFor(app->client->initialize());
  QFile foreign(stateDir() + "/notes.txt");
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.close();
  const ProcessResult removed = uninstall();
  EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
  EXPECT_TRUE(removed.out.contains(QStringLiteral("as they are not the service's: notes.txt"))) << removed.out.toStdString();
  // The service's own files are gone, and only the foreign file remains.
  EXPECT_EQ(QDir(stateDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"notes.txt"});

  // A state variable that names some other folder removes nothing there.
  QDir().mkpath(dir.filePath("shared"));
  QFile(dir.filePath("shared")).setPermissions(QFileDevice::Permissions(0x7755));
  QFile precious(dir.filePath("shared/secret"));
  ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
  precious.close();
  QProcessEnvironment env;
  env.insert("TESSARINE_STATE_DIR", dir.filePath("shared"));
  // The folder contains no files of the service's, so uninstall must refuse instead of deleting
  // what it finds there.
  const ProcessResult refused = runBuiltProgram("data/assets/resources/" + serviceProgramName(), {"uninstall"}, {}, env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("is not the service's state folder"))) << refused.err.toStdString();
  // The file that already existed in that folder is still there after the refused uninstall.
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("shared/secret")));
}

TEST_F(ServiceInstallTest, LinksWhereTheServicesFilesBelongAreRefused) {
  // The state folder itself, or its log, planted as a link to somewhere else.
  QDir().mkpath(dir.filePath("elsewhere"));
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"state folder", [&] { QFile::link(dir.filePath("elsewhere"), stateDir()); }},
      {"log", [&] {
         QDir().mkpath(stateDir());
         QFile::link(dir.filePath("elsewhere/log"), stateDir() + "/log.txt");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // These steps undo the previous case: the log link is removed, then a link in place of the
    // folder, then any real folder, so each case starts from nothing.
    QFile::remove(stateDir() + "/log.txt");
    QFile::remove(stateDir());
    QDir(stateDir()).removeRecursively();
    // The link is planted after the cleanup and before the client installs the service.
    c.plant();
    auto app = user();
    try {
      async::waitFor(app->client->initialize());
      ADD_FAILURE() << c.what << ": installed through a link";
    } catch (const ServiceFailure& error) {
      EXPECT_TRUE(QString::fromStdString(error.what()).contains(QStringLiteral("symbolic link"))) << c.what << ": " << error.what();
    }
    // Nothing may have been created through the link in the folder it points to.
    EXPECT_EQ(QDir(dir.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList()) << c.what;
  }
}

TEST_F(ServiceInstallTest, AFileOfTheStatePlantedAsALinkIsReplacedNotWrittenThrough) {
  QDir().mkpath(dir.filePath("elsewhere"));
  QFile victim(dir.filePath("elsewhere/victim"));
  ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
  victim.write("keep");
  victim.close();
  QDir().mkpath(stateDir());
  // The state folder is made owner-only before the link is planted, so only the planted link is
  // out of place.
  QFile(stateDir()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The secret file is planted as a link to a file that already holds content.
  ASSERT_TRUE(QFile::link(victim.fileName(), stateDir() + "/secret"));
  auto app = user();
  async::waitFor(app->client->initialize());
  EXPECT_FALSE(app->client->pairingRejected());
  // The target's content is unchanged, so the service did not write through the link.
  EXPECT_EQ(readFile(victim.fileName()), QByteArray("keep"));
  // The link has been replaced by a regular file.
  EXPECT_FALSE(QFileInfo(stateDir() + "/secret").isSymLink());
  EXPECT_EQ(uninstall().exitCode, 0);
}

TEST_F(ServiceInstallTest, AsRootNothingIsInstalledFromOrIntoAFolderOthersMayWrite) {
  // The writability check applies only to installs made as root.
  if (::geteuid() != 0) GTEST_SKIP() << "the check is made for root installs";
  const QString open = dir.filePath("open");
  QDir().mkpath(open);
  ::chmod(QFile::encodeName(open).constData(), 0777);
  // The shipped binary in a folder anyone may write to.
  QDir().mkpath(open + "/resources");
  // A copy of the service program is placed in a folder that other users may write to.
  ASSERT_TRUE(QFile::copy(testBinPath("data/assets/resources/" + serviceProgramName()), open + "/resources/" + serviceProgramName()));
  const struct {
    const char* what;
    QString resources;
    QString programDir;
    const char* message;
  } cases[] = {
      {"source", open + "/resources", dir.filePath("program"), "refusing to install from"},
      {"destination", testBinPath("data/assets/resources"), open + "/program", "refusing to install into"},
  };
  for (const auto& c : cases) {
    // The program folder is set per case before the client is built, so the installer reads that
    // case's destination.
    qputenv("TESSARINE_PROGRAM_DIR", c.programDir.toUtf8());
    auto app = user(c.resources);
    try {
      async::waitFor(app->client->initialize());
      ADD_FAILURE() << c.what << ": installed";
    } catch (const ServiceFailure& error) {
      const QString text = QString::fromStdString(error.what());
      EXPECT_TRUE(text.contains(QString::fromLatin1(c.message)) && text.contains(QStringLiteral("writable by other users")))
          << c.what << ": " << error.what();
    }
    // Neither case may leave an installed program in its destination.
    EXPECT_FALSE(QFileInfo::exists(c.programDir + "/tessarine-service")) << c.what;
  }
}

}  // namespace
