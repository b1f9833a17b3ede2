// The settings store under hostile conditions, through orlimoctl as a user runs it: concurrent
// commands, an unreadable file, a read-only folder, a full disk, planted symbolic links and exit
// nodes written in the old short forms.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>
#include <vector>

#include "platform/json_file_settings_store.h"
#include "services/settings_keys.h"
#include "support/process_run.h"
#include "support/test_paths.h"

namespace {

// An unopenable or missing file reads as empty instead of failing the test.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT in a void helper only returns from the helper; the calling test carries on with the file
// unwritten.
void writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(contents);
}

class OrlimoctlSettings : public testing::Test {
 protected:
  // The folder exists before any test, so modes can be changed or links planted in it before
  // orlimoctl first runs.
  OrlimoctlSettings() { QDir().mkpath(settingsDir()); }

  // Puts the option first: {"relays", "off"} becomes {"--settings-dir", "<home>/settings",
  // "relays", "off"}; an empty dir picks the fixture's folder.
  QStringList withStore(QStringList args, const QString& dir = {}) const {
    args.prepend(dir.isEmpty() ? settingsDir() : dir);
    args.prepend("--settings-dir");
    return args;
  }

  ProcessResult run(const QStringList& args, const QString& dir = {}) {
    QProcessEnvironment environment;
    // The environment starts empty and gets only XDG_CONFIG_HOME, inside the temporary home.
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    return runBuiltProgram("orlimoctl", withStore(args, dir), {}, environment);
  }

  // Runs orlimoctl the way an ordinary user would: when the tests run as root, without the
  // capabilities that let root read and write files whatever their mode says.
  ProcessResult runUnprivileged(const QStringList& args) {
    if (geteuid() != 0) return run(args);
    QProcess process;
    // Dropping CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the bounding set leaves the child
    // unable to hold them, so file modes apply to it as to any user.
    QStringList all{"--bounding-set=-dac_override,-dac_read_search", "--", testBinPath("orlimoctl")};
    all.append(withStore(args));
    process.start(QStandardPaths::findExecutable("setpriv"), all);
    // A failed start or a run past 60 s gives exit code -1 with the reason in err, which the
    // tests' exit-code checks then reject.
    if (!process.waitForStarted() || !process.waitForFinished(60'000)) return {-1, {}, "setpriv did not run"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
  }

  // As root the mode checks only mean something with setpriv, since root would otherwise read a
  // mode-0 file anyway.
  bool canRunUnprivileged() const { return geteuid() != 0 || !QStandardPaths::findExecutable("setpriv").isEmpty(); }

  QString settingsDir() const { return home.filePath("settings"); }
  QString settingsFile() const { return home.filePath("settings/settings.json"); }

  QTemporaryDir home;
  // Reads the folder orlimoctl is pointed at, so the tests check what the commands left on disk.
  JsonFileSettingsStore store{home.filePath("settings")};
};

}  // namespace

TEST_F(OrlimoctlSettings, TwentyConcurrentAllowCommandsAreAllKept) {
  // A stored entry first, so the check below can see it kept and still first.
  store.writeText(settings_keys::kAllowedDevicesJson, R"({"nas":false})");
  std::vector<std::unique_ptr<QProcess>> commands;
  for (int i = 0; i < 20; ++i) {
    auto& command = commands.emplace_back(std::make_unique<QProcess>());
    // All twenty start before any is waited on, so their read-change-write cycles overlap; a lost
    // update would drop some devN.
    command->start(testBinPath("orlimoctl"), withStore({"allow", "dev" + QString::number(i)}));
  }
  for (auto& command : commands) {
    ASSERT_TRUE(command->waitForFinished(120'000));
    EXPECT_EQ(command->exitCode(), 0) << command->readAllStandardError().toStdString();
  }
  const QString stored = store.readText(settings_keys::kAllowedDevicesJson).value_or("");
  EXPECT_TRUE(stored.startsWith(R"({"nas":false,)")) << stored.toStdString();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(stored.contains(QStringLiteral("\"dev%1\":true").arg(i))) << i;
}

TEST_F(OrlimoctlSettings, AllowAnyIsAStoredChoiceLikeAnyOtherName) {
  // The firewall step decides what a keyword name means; the store keeps what the user chose.
  ASSERT_EQ(run({"allow", "any"}).exitCode, 0);
  EXPECT_EQ(store.readText(settings_keys::kAllowedDevicesJson), R"({"any":true})");
}

TEST_F(OrlimoctlSettings, AnUnreadableFileFailsWithItsCauseAndIsLeftAlone) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "needs setpriv to drop root's file capabilities";
  // The first run creates the settings file, giving known contents to compare against afterwards.
  ASSERT_EQ(run({"exit-node", "10.42.0.9"}).exitCode, 0);
  const QByteArray before = readAll(settingsFile());
  // An empty permission set is mode 0: readable only by a process that can bypass file modes.
  ASSERT_TRUE(QFile::setPermissions(settingsFile(), {}));

  const ProcessResult result = runUnprivileged({"relays", "off"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("Permission denied")) << result.err.toStdString();
  // The system's cause is reported, and the file is not taken for a damaged one; no damaged-* copy
  // may be set aside either.
  EXPECT_FALSE(result.err.contains("damaged")) << result.err.toStdString();

  // Read access comes back before comparing, or readAll would return empty and the comparison
  // would prove nothing.
  ASSERT_TRUE(QFile::setPermissions(settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(readAll(settingsFile()), before);
  EXPECT_EQ(QDir(settingsDir()).entryList({"settings.json.damaged-*"}), QStringList());
}

TEST_F(OrlimoctlSettings, AReadOnlyFolderIsReportedAsSuchAndKeepsItsMode) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "needs setpriv to drop root's file capabilities";
  ASSERT_EQ(run({"relays", "on"}).exitCode, 0);
  // Owner read and search but no write: files inside can be read, but none created, renamed or
  // removed.
  const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
  ASSERT_TRUE(QFile::setPermissions(settingsDir(), readOnly));

  const ProcessResult result = runUnprivileged({"relays", "off"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("Permission denied")) << result.err.toStdString();
  EXPECT_FALSE(result.err.contains("locked")) << result.err.toStdString();
  // 0x7077 keeps the owner (0x7000), group (0x0070) and other (0x0007) bits and drops the User
  // bits (0x0700), which depend on who runs the test.
  EXPECT_EQ(QFileInfo(settingsDir()).permissions() & 0x7077, readOnly);

  // Write comes back so the temporary home can be removed; relays must still be on, since the
  // refused off changed nothing.
  ASSERT_TRUE(QFile::setPermissions(settingsDir(), readOnly | QFileDevice::WriteOwner));
  EXPECT_EQ(store.readBool(settings_keys::kUseRelays), true);
}

TEST_F(OrlimoctlSettings, AFullDiskIsReportedAsSuchAndKeepsTheStoredValues) {
  // A small file system of its own: a tmpfs in a user and mount namespace of this test.
  const QString unshare = QStandardPaths::findExecutable("unshare");
  // unshare -rm true succeeding shows a user and mount namespace can be made here without root.
  if (unshare.isEmpty() || QProcess::execute(unshare, {"-rm", "true"}) != 0) {
    GTEST_SKIP() << "needs unprivileged user and mount namespaces";
  }
  const QString disk = home.filePath("disk");
  ASSERT_TRUE(QDir().mkpath(disk));
  // Mounts a 64 KiB tmpfs, stores relays on, fills the rest with zeros (dd's failure is expected),
  // then tries relays off; its success exits 10, so exit code 0 means it was refused and the file
  // is printed.
  const QString script = QStringLiteral(
      "set -e; mount -t tmpfs -o size=64k tmpfs \"$1\"; ctl=\"$2\"; shift 2;"
      "\"$ctl\" --settings-dir \"$DISK/s\" relays on;"
      "dd if=/dev/zero of=\"$DISK/fill\" bs=4k 2>/dev/null || true;"
      "\"$ctl\" --settings-dir \"$DISK/s\" relays off && exit 10;"
      "cat \"$DISK/s/settings.json\"");
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISK", disk);
  process.setProcessEnvironment(environment);
  // After the script come $0 "sh", $1 the mount point and $2 the orlimoctl path; DISK names the
  // same folder for the script's paths.
  process.start(unshare, {"-rm", "sh", "-c", script, "sh", disk, testBinPath("orlimoctl")});
  ASSERT_TRUE(process.waitForFinished(60'000));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();
  EXPECT_FALSE(err.contains("locked")) << err.toStdString();
  // The file still holds only relays on, byte for byte: the failed write neither truncated nor
  // replaced it.
  EXPECT_EQ(process.readAllStandardOutput(), R"({"use_relays":true})");
}

TEST_F(OrlimoctlSettings, NeverWritesThroughASymbolicLink) {
  // The settings file is a link to another file of the user's.
  const QString other = home.filePath("notes.txt");
  writeFile(other, "my notes\n");
  // ReadOther on the target lets the test see afterwards whether a write through the link changed
  // its mode.
  ASSERT_TRUE(QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  ASSERT_TRUE(QFile::link(other, settingsFile()));
  ProcessResult result = run({"relays", "off"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("symbolic link")) << result.err.toStdString();
  EXPECT_EQ(readAll(other), "my notes\n");
  EXPECT_TRUE(QFileInfo(other).permissions() & QFileDevice::ReadOther);
  // The link is refused, not replaced by a regular file.
  EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());

  // The settings folder is a link to another folder.
  const QString target = home.filePath("shared");
  ASSERT_TRUE(QDir().mkpath(target));
  const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                    QFileDevice::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(target, open));
  const QString linked = home.filePath("linked");
  ASSERT_TRUE(QFile::link(target, linked));
  // The folder itself is reached only through the link passed as --settings-dir.
  result = run({"relays", "off"}, linked);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("symbolic link")) << result.err.toStdString();
  EXPECT_EQ(QFileInfo(target).permissions() & 0x7077, open);
  // Neither the target's mode nor its contents changed: no file was created there.
  EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList());
}

TEST_F(OrlimoctlSettings, TheExitNodeIsCheckedAsProcessChecksItAndStoredCanonically) {
  // A configuration without static hosts: processing it goes to no network.
  const QString config = home.filePath("small.yaml");
  writeFile(config, "tun:\n  dev: mesh0\n");
  ASSERT_EQ(run({"import", config}).exitCode, 0);
  // A bare number, short dotted and hex forms, surrounding spaces, an out-of-range octet and a
  // host name; both commands refuse each with exit code 2, quoting the value as given.
  for (const char* value : {"1", "127.1", "0x7f.0.0.1", " 10.0.0.1", "10.0.0.1 ", "10.0.0.256", "host.example"}) {
    SCOPED_TRACE(value);
    const ProcessResult stored = run({"exit-node", value});
    EXPECT_EQ(stored.exitCode, 2);
    EXPECT_TRUE(stored.err.startsWith(QStringLiteral("orlimoctl: expected an IP address or none, not \"%1\"\n").arg(value)))
        << stored.err.toStdString();
    const ProcessResult processed = run({"process", "--exit-node", value});
    EXPECT_EQ(processed.exitCode, 2);
    EXPECT_TRUE(processed.err.startsWith(QStringLiteral("orlimoctl: --exit-node: expected an IP address or none, not \"%1\"\n").arg(value)))
        << processed.err.toStdString();
  }
  // None of the refused values reached the store.
  EXPECT_FALSE(store.readText(settings_keys::kSelectedExitNode));

  struct Case {
    const char* given;
    const char* canonical;
  };
  // Leading zeros read as decimal (042 gives 42, not 34); IPv6 comes out lower-cased and
  // compressed.
  for (const Case& c : {Case{"010.042.000.009", "10.42.0.9"}, Case{"FD00::0009", "fd00::9"}}) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(run({"exit-node", c.given}).exitCode, 0);
    EXPECT_EQ(store.readText(settings_keys::kSelectedExitNode), c.canonical);
    const ProcessResult processed = run({"process"});
    ASSERT_EQ(processed.exitCode, 0) << processed.err.toStdString();
    // process takes the stored canonical value into tsrn_config_via_ip.
    EXPECT_TRUE(processed.out.contains(QStringLiteral("\"tsrn_config_via_ip\":\"%1\"").arg(c.canonical))) << processed.out.toStdString();
    // A value given on the command line is put in canonical form the same way.
    const ProcessResult given = run({"process", "--exit-node", c.given});
    EXPECT_TRUE(given.out.contains(QStringLiteral("\"tsrn_config_via_ip\":\"%1\"").arg(c.canonical))) << given.out.toStdString();
  }

  // A value that an older version stored without the check never reaches the document.
  store.writeText(settings_keys::kSelectedExitNode, "127.1");
  const ProcessResult processed = run({"process"});
  // The refused value is left out of the output, and the error says why.
  EXPECT_FALSE(processed.out.contains("tsrn_config_via_ip")) << processed.out.toStdString();
  EXPECT_TRUE(processed.err.contains("Error applying exit node config: ")) << processed.err.toStdString();
}
