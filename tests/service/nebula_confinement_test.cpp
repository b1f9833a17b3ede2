// What the service runs and how: helper programs only from the system's own folders (never
// through PATH), and Nebula as an ordinary user with CAP_NET_ADMIN alone, a bounded address
// space, and its configuration (the device's key) never on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "async/wait_for.h"
#include "process/child_privileges.h"
#include "process/trusted_program.h"
#include "service_fixture.h"

using namespace service_test;
using Status = TunnelRunner::Status;

namespace {

// An ASSERT inside a void helper returns only from the helper, not the test. A failed write lets
// the test go on, and later expectations then fail instead.
void writeProgram(const QString& path, const QByteArray& script, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(script);
  file.close();
  // chmod after writing sets the exact mode asked for. Creating the file through QFile alone
  // leaves permissions shaped by the umask.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Each folder sets up one condition for locateIn: a program only its owner can change, one its
// group can change, a folder anyone can write to, a link into that folder, a file without execute
// bits, an empty folder, a sticky world-writable folder and, as root, a program owned by uid
// 12345.
TEST(TrustedProgramTest, RunsOnlyWhatNobodyButTheTrustedOwnersCanChange) {
  // Folders under the build tree: every folder above is root's (or the tester's), or sticky.
  QTemporaryDir base(testBinPath(QStringLiteral("trusted-XXXXXX")));
  ASSERT_TRUE(base.isValid());
  const QDir dir(base.path());
  // Makes a subfolder and sets its mode explicitly, so umask cannot loosen or tighten what each
  // case needs.
  const auto folder = [&](const char* name, mode_t mode) {
    dir.mkdir(QLatin1String(name));
    ::chmod(QFile::encodeName(dir.filePath(QLatin1String(name))).constData(), mode);
    return dir.filePath(QLatin1String(name));
  };
  const QByteArray script = "#!/bin/sh\nexit 0\n";
  const QString good = folder("good", 0755);
  writeProgram(good + "/nebula", script, 0755);
  const QString groupWritable = folder("group-writable", 0755);
  writeProgram(groupWritable + "/nebula", script, 0775);
  const QString openFolder = folder("open-folder", 0777);
  writeProgram(openFolder + "/nebula", script, 0755);
  const QString linked = folder("linked", 0755);
  // The link resolves into open-folder, so its refusal names that real folder rather than linked.
  ASSERT_TRUE(QFile::link(openFolder + "/nebula", linked + "/nebula"));
  const QString notExecutable = folder("not-executable", 0755);
  writeProgram(notExecutable + "/nebula", script, 0644);
  const QString empty = folder("empty", 0755);
  const QString sticky = folder("sticky", 01777);  // as /tmp: others may add names, not replace ours
  writeProgram(sticky + "/nebula", script, 0755);
  const QString stranger = folder("stranger", 0755);
  writeProgram(stranger + "/nebula", script, 0755);
  // Only root can chown a file to another uid, so the stranger case is added only when running as
  // root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(QFile::encodeName(stranger + "/nebula").constData(), 12345, 12345), 0);
  }

  // Computed once and passed to every locateIn call, so all cases judge ownership against the same
  // list.
  const std::vector<uid_t> owners = trusted_program::trustedOwners();
  struct Case {
    const char* what;
    QStringList folders;
    QString found;    // the path expected, or
    QString refusal;  // the error expected
  };
  const QString writable = QStringLiteral(" is writable by group or others");
  // Folders are searched in order: in the first two cases the earlier folder yields nothing usable
  // and the search goes on to good. When nothing is usable, the message lists every folder
  // searched and, in parentheses, why a candidate was refused. A folder that does not exist, such
  // as good/missing, is listed without a reason.
  std::vector<Case> cases = {
      {"a program only its owner may change", {empty, good}, good + "/nebula", {}},
      {"a program its group may change is passed over", {groupWritable, good}, good + "/nebula", {}},
      {"a program of ours in a sticky folder", {sticky}, sticky + "/nebula", {}},
      {"a program its group may change", {groupWritable}, {},
       "no usable nebula in " + groupWritable + " (refused: " + groupWritable + "/nebula" + writable + ")"},
      {"a program in a folder others may write to", {openFolder}, {},
       "no usable nebula in " + openFolder + " (refused: " + openFolder + writable + ")"},
      {"a link to a program in such a folder", {linked}, {},
       "no usable nebula in " + linked + " (refused: " + openFolder + writable + ")"},
      {"a file that is not executable", {notExecutable}, {},
       "no usable nebula in " + notExecutable + " (refused: " + notExecutable + "/nebula is not executable)"},
      {"no program at all", {empty, good + "/missing"}, {}, "no usable nebula in " + empty + ", " + good + "/missing"},
  };
  if (root) {
    cases.push_back({"a program of another user", {stranger}, {},
                     "no usable nebula in " + stranger + " (refused: " + stranger + "/nebula is owned by uid 12345)"});
  }
  // Each case either returns a path, in which case no refusal may be expected, or throws
  // std::runtime_error whose whole text is compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      EXPECT_EQ(trusted_program::locateIn(QStringLiteral("nebula"), c.folders, owners), c.found);
      EXPECT_TRUE(c.refusal.isEmpty()) << "found";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(QString::fromUtf8(error.what()), c.refusal);
    }
  }
  // Only the leading "/" is checked, since where sh lives differs between systems; the point is
  // that locate returns an absolute path.
  EXPECT_EQ(trusted_program::locate(QStringLiteral("sh")).left(1), QStringLiteral("/")) << "the system's own are found";
}

// Programs named like the service's helpers, earlier on PATH than the system's: each leaves a
// mark when it runs.
class PlantedProgramsTest : public ServiceFixture {
 protected:
  // lighthouse is made before PATH changes, so the test's peer still runs the system's program.
  // PATH is changed before ServiceFixture::SetUp, so the service started there inherits the
  // planted folder first on its PATH.
  void SetUp() override {
    lighthouse = std::make_unique<NebulaNode>();  // the test's own peer runs the system's nebula
    ASSERT_TRUE(planted.isValid());
    for (const char* name : {"nebula", "ssh", "ssh-keygen"}) {
      // Each planted script touches "<its own path>.ran" and exits with failure, so any run leaves
      // a file that marks() finds.
      writeProgram(planted.filePath(QLatin1String(name)), "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n", 0755);
    }
    originalPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(planted.path()) + ':' + originalPath);
    ServiceFixture::SetUp();
  }
  // Puts the earlier PATH back so later tests in the same process are unaffected.
  void TearDown() override { qputenv("PATH", originalPath); }

  QStringList marks() const { return QDir(planted.path()).entryList({QStringLiteral("*.ran")}); }

  QTemporaryDir planted;
  QByteArray originalPath;
  std::unique_ptr<NebulaNode> lighthouse;
};

TEST_F(PlantedProgramsTest, APlantedNebulaEarlierOnPathIsNeverRun) {
  async::waitFor(client->connect(text(deviceConfig(*lighthouse, workDir.path()))));
  ASSERT_TRUE(waitForStatus(Status::connected)) << async::waitFor(client->getLogs()).toStdString();
  const Json table = Json::parse(async::waitFor(client->getTunnelStatus()).toStdString());
  // One tunnel in the table shows that the real helpers did their work. No marks shows that none
  // of the planted programs ran.
  EXPECT_EQ(table["tunnels"].size(), 1u) << "ssh, for the tunnel table: " << table.dump();
  EXPECT_EQ(marks(), QStringList());
  async::waitFor(client->disconnect());
}

// Every line of /proc/<pid>/status as name -> value.
QHash<QString, QString> processStatus(qint64 pid) {
  // Splits each line at its first colon. Values are simplified, so "Uid:\t0\t0\t0\t0" becomes the
  // key "Uid" with value "0 0 0 0".
  QHash<QString, QString> fields;
  for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) fields.insert(QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 1)).simplified());
  }
  return fields;
}

// Whether any file under the folder holds the text, apart from the one named.
QStringList filesHolding(const QString& folder, const QByteArray& text, const QString& except) {
  QStringList holding;
  // QDir::Hidden is included so files whose names start with a dot are searched too.
  QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (path != except && readFile(path).contains(text)) holding << path;
  }
  return holding;
}

class NebulaConfinementTest : public ServiceFixture {};

// NoNewPrivs is checked in every run. The user, groups and capabilities are checked only as root,
// because otherwise the program runs as the tester.
TEST_F(NebulaConfinementTest, NebulaRunsUnprivilegedAndItsKeyIsNeverOnDisk) {
  NebulaNode lighthouse;
  const Json config = deviceConfig(lighthouse, workDir.path());
  // The key text is trimmed, so the search looks for the key bytes themselves, not a trailing line
  // end that other files might lack.
  const QByteArray key = QByteArray::fromStdString(config["pki"]["key"].get<std::string>()).trimmed();
  async::waitFor(client->connect(text(config)));
  ASSERT_TRUE(waitForStatus(Status::connected)) << async::waitFor(client->getLogs()).toStdString();
  const qint64 pid = daemon->tunnel().processId();
  ASSERT_GT(pid, 0);

  const QHash<QString, QString> status = processStatus(pid);
  EXPECT_EQ(status.value("NoNewPrivs"), "1");
  if (::geteuid() == 0) {
    // The expected user is the first of the runner's configured unprivileged users that exists on
    // this system.
    const ChildPrivileges::User user = ChildPrivileges::firstKnownUser(TunnelRunner::Settings().unprivilegedUsers);
    // The Uid and Gid lines list the real, effective, saved and filesystem ids. All four must be
    // the unprivileged one, leaving no id to switch back to.
    EXPECT_EQ(status.value("Uid"), QStringLiteral("%1 %1 %1 %1").arg(user.uid));
    EXPECT_EQ(status.value("Gid"), QStringLiteral("%1 %1 %1 %1").arg(user.gid));
    // Groups holds only the primary gid, so no supplementary group of the service carries over.
    EXPECT_EQ(status.value("Groups"), QString::number(user.gid));
    // Only bit 12 is set, which is CAP_NET_ADMIN. All five sets must hold exactly that; the
    // bounding set included means no later exec can gain more.
    const QString netAdminOnly = QStringLiteral("0000000000001000");
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb", "CapBnd"}) EXPECT_EQ(status.value(set), netAdminOnly) << set;
  } else {
    EXPECT_EQ(status.value("Uid").section(' ', 0, 0), QString::number(::geteuid()));
  }
  // Takes the address-space line from /proc/<pid>/limits. simplified() collapses the column
  // spacing, so the whole line can be compared: soft and hard limits are both 2147483648 bytes,
  // that is 2 GiB.
  QString addressSpace;
  for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/limits").arg(pid)).split('\n')) {
    if (line.startsWith("Max address space")) addressSpace = QString::fromLatin1(line).simplified();
  }
  EXPECT_EQ(addressSpace, "Max address space 2147483648 2147483648 bytes");

  // /proc cmdline separates arguments with NUL bytes. The explicit length 22 (7 for "-config", 1
  // NUL, 14 for "/proc/self/fd/") keeps the NUL inside the literal. A match therefore means the
  // next argument after -config is a descriptor path, not a file on disk.
  QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
  EXPECT_TRUE(commandLine.contains(QByteArray("-config\0/proc/self/fd/", 22))) << commandLine.replace('\0', ' ').toStdString();
  // Only the copy kept for auto-connect holds the key (owner-only); nothing Nebula reads does.
  const QString kept = stateDir.filePath("last-config.json");
  EXPECT_EQ(filesHolding(stateDir.path(), key, kept), QStringList());

  // Nothing is left behind when Nebula ends by itself either.
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Killing the process makes the runner see an exit it did not ask for, which shows as the error
  // status. The file check is then repeated for whatever is left after that end.
  ASSERT_TRUE(waitForStatus(Status::error));
  EXPECT_EQ(filesHolding(stateDir.path(), key, kept), QStringList());
}

}  // namespace
