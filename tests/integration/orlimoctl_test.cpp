// orlimoctl as a user runs it: a real process on a settings folder of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "document/document.h"
#include "platform/json_file_settings_store.h"
#include "services/settings_keys.h"
#include "support/process_run.h"
#include "support/test_paths.h"

namespace {

QString fixture(const QString& name) {
  return testFixturePath(name);
}

// An unopenable file yields an empty array, so a missing fixture shows up as a mismatch rather
// than an exception.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Orlimoctl : public testing::Test {
 protected:
  ProcessResult run(QStringList args) {
    // A default QProcessEnvironment is empty; XDG_CONFIG_HOME points into the temporary folder, so
    // the autostart entry is written there rather than into the user's own configuration.
    QProcessEnvironment environment;
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    // Prepending in reverse order puts "--settings-dir" first and the folder right after it, ahead
    // of the test's arguments.
    args.prepend(settingsDir());
    args.prepend("--settings-dir");
    return runBuiltProgram("orlimoctl", args, {}, environment);
  }
  QString settingsDir() const { return home.filePath("settings"); }

  QTemporaryDir home;
  JsonFileSettingsStore store{home.filePath("settings")};
};

}  // namespace

TEST_F(Orlimoctl, ImportStoresATypicalDeviceConfigurationExactly) {
  const ProcessResult imported = run({"import", fixture("device.yaml")});
  ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  // Only the lighthouse address goes to standard output; diagnostics go to standard error, which
  // stays empty unless --verbose is given.
  EXPECT_EQ(imported.out, "10.42.0.1\n");  // results only: diagnostics went to stderr
  EXPECT_EQ(imported.err, "");
  EXPECT_TRUE(run({"--verbose", "import", fixture("device.yaml")}).err.contains("YAML Doc type: object\n"));
  // The stored form must match the fixture byte for byte, not just parse to the same document.
  EXPECT_EQ(store.readText(settings_keys::kNebulaYaml).value().toUtf8(), readAll(fixture("device.stored.json")));

  EXPECT_EQ(run({"site"}).out, "10.42.0.1\n");
  const ProcessResult shown = run({"show"});
  ASSERT_EQ(shown.exitCode, 0);
  EXPECT_EQ(document::parseJson(shown.out.toStdString()).dump(), readAll(fixture("device.stored.json")).toStdString());
  EXPECT_TRUE(shown.out.contains("\n  \"pki\": {\n"));  // pretty-printed
}

TEST_F(Orlimoctl, ChangesTheSettingsTheAppReads) {
  EXPECT_EQ(run({"relays", "off"}).exitCode, 0);
  EXPECT_EQ(store.readBool(settings_keys::kUseRelays), false);
  EXPECT_EQ(run({"exit-node", "10.42.0.9"}).exitCode, 0);
  EXPECT_EQ(store.readText(settings_keys::kSelectedExitNode), "10.42.0.9");
  EXPECT_EQ(run({"exit-node", "none"}).exitCode, 0);
  EXPECT_FALSE(store.readText(settings_keys::kSelectedExitNode));

  // The test seeds nas as allowed; allow adds phone and block turns nas to false, and the stored
  // JSON comes out with its keys in that order.
  store.writeText(settings_keys::kAllowedDevicesJson, R"({"nas":true})");
  EXPECT_EQ(run({"allow", "phone"}).exitCode, 0);
  EXPECT_EQ(run({"block", "nas"}).exitCode, 0);
  EXPECT_EQ(store.readText(settings_keys::kAllowedDevicesJson), R"({"nas":false,"phone":true})");

  EXPECT_EQ(run({"autostart", "on"}).exitCode, 0);
  EXPECT_EQ(store.readBool(settings_keys::kAutoStartWithOs), true);
#ifndef Q_OS_WIN  // the freedesktop entry; Windows' Run entry is read back in unit/win/registry_launch_at_startup_test
  const QString entry = home.filePath("config/autostart/orlimo-doduz.desktop");
  // The entry must start the GUI program, quoted, with --hidden; removing it with "off" is then
  // checked below.
  EXPECT_TRUE(readAll(entry).contains("Exec=\"" + testBinPath("orlimo-doduz").toUtf8() + "\" --hidden\n"));
#endif
  EXPECT_EQ(run({"autostart", "off"}).exitCode, 0);
#ifndef Q_OS_WIN
  EXPECT_FALSE(QFile::exists(entry));
#endif

  // clear removes the configuration's settings and keeps the secret and the auto-start switch.
  store.writeText(settings_keys::kServiceSecret, "s3ty7rV5DZ0Wt4ew9fV8ZX8Jv4pn6nUN");
  ASSERT_EQ(run({"import", fixture("device.yaml")}).exitCode, 0);
  EXPECT_EQ(run({"clear"}).exitCode, 0);
  EXPECT_FALSE(store.readText(settings_keys::kNebulaYaml));
  EXPECT_FALSE(store.readText(settings_keys::kAllowedDevicesJson));
  EXPECT_FALSE(store.readBool(settings_keys::kUseRelays));
  EXPECT_EQ(store.readBool(settings_keys::kAutoStartWithOs), false);
  EXPECT_EQ(store.readText(settings_keys::kServiceSecret), "s3ty7rV5DZ0Wt4ew9fV8ZX8Jv4pn6nUN");
}

TEST_F(Orlimoctl, FailuresExitWithOneLineAndWrongUsageWithTwo) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* message;
  };
  // A YAML sequence parses but is not a mapping, so import must refuse it.
  QTemporaryDir files;
  QFile list(files.filePath("list.yaml"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("- a\n- b\n");
  list.close();
  // Exit 1 is a failed operation and exit 2 is wrong usage; messages are compared as prefixes
  // because "Cannot open " is followed by the path.
  const Case cases[] = {
      {{"show"}, 1, "orlimoctl: No configuration imported\n"},
      {{"site"}, 1, "orlimoctl: No configuration imported\n"},
      {{"import", files.filePath("missing.yaml")}, 1, "orlimoctl: Cannot open "},
      {{"import", list.fileName()}, 1, "orlimoctl: The configuration must be a mapping of keys to values, not array\n"},
      {{}, 2, "orlimoctl: no command given\n"},
      {{"frobnicate"}, 2, "orlimoctl: unknown command frobnicate\n"},
      {{"import"}, 2, "orlimoctl: usage: orlimoctl import FILE\n"},
      {{"relays", "maybe"}, 2, "orlimoctl: expected on or off, not \"maybe\"\n"},
      {{"exit-node", "10.0.0.300"}, 2, "orlimoctl: expected an IP address or none, not \"10.0.0.300\"\n"},
      {{"--bogus", "show"}, 2, "orlimoctl: unknown option --bogus\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const ProcessResult result = run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.err.startsWith(c.message)) << result.err.toStdString();
    // Only failures are held to a single line; usage errors may print more after the first line.
    if (c.exitCode == 1) {
      EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
    }
  }
  // None of the failing imports may have stored a configuration.
  EXPECT_FALSE(store.readText(settings_keys::kNebulaYaml));  // nothing was stored by the failures
}

TEST_F(Orlimoctl, NeverPrintsThePairingSecret) {
  // Written before the import so that every command below runs with the secret present in the
  // settings.
  const QString secret = "PairingSecretPairingSecretPairin";
  store.writeText(settings_keys::kServiceSecret, secret);
  ASSERT_EQ(run({"import", fixture("device.yaml")}).exitCode, 0);
  // Each command's output on both streams is searched, including help text and the clear command.
  for (const QStringList& args : {QStringList{"show"}, QStringList{"site"}, QStringList{"--help"}, QStringList{"clear"}}) {
    const ProcessResult result = run(args);
    EXPECT_FALSE(result.out.contains(secret) || result.err.contains(secret)) << args.join(' ').toStdString();
  }
}
