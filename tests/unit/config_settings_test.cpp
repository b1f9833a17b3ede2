// The settings that ConfigService owns beside the document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "errors.h"
#include "platform/launch_at_startup.h"
#include "platform/secure_random.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/console_capture.h"
#include "support/fake_launcher.h"
#include "support/temp_settings.h"

using namespace settings_keys;

namespace {

// The expected texts below depend on the order in which AllowedDevices yields its entries, because
// the Document keeps keys in insertion order.
std::string asJson(const AllowedDevices& devices) {
  Document json = Document::object();
  for (const auto& [name, allowed] : devices) json[name] = allowed;
  return json.dump();
}

// A settings store that cannot be written: a plain file stands where its folder should be.
struct UnwritableSettings {
  // dir is declared before store, so it exists when its path is taken here. The plain file named
  // "file" is created afterwards, so the store's folder can never be made.
  UnwritableSettings() : store(dir.filePath("file/store")) {
    QFile file(dir.filePath("file"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTemporaryDir dir;
  JsonFileSettingsStore store;
};

}  // namespace

// Only JSON true or the exact text "true" count as allowed. "TRUE", "yes", 1 and null all load as
// false, yet every entry is kept, which gives 6 devices.
TEST(AllowedDevices, LoadsBooleansAndTheTextTrueOnly) {
  TempSettings settings;
  settings.store.writeText(kAllowedDevicesJson, R"({"laptop":true,"phone":"true","nas":"yes","tv":1,"pc":"TRUE","x":null})");
  ConsoleCapture console;
  EXPECT_EQ(asJson(ConfigService::loadAllowedDevices(settings.store)),
            R"({"laptop":true,"phone":true,"nas":false,"tv":false,"pc":false,"x":false})");
  EXPECT_EQ(console.lines(), QStringList{"Loaded allowed devices: 6 devices"});
}

TEST(AllowedDevices, FallsBackToAnEmptyMap) {
  struct Case {
    const char* stored;
    const char* line;
  };
  // A JSON array is not an error: it loads as 0 devices. Text that fails to parse logs an error
  // line instead and also yields an empty map.
  for (const Case& c : {Case{"[1,2]", "Loaded allowed devices: 0 devices"}, Case{"{oops", "Error loading allowed devices: "}}) {
    SCOPED_TRACE(c.stored);
    TempSettings settings;
    settings.store.writeText(kAllowedDevicesJson, c.stored);
    ConsoleCapture console;
    EXPECT_TRUE(ConfigService::loadAllowedDevices(settings.store).empty());
    const QStringList lines = console.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(c.line)) << lines[0].toStdString();
  }
  TempSettings wrongType;
  // A bool stored where JSON text is expected is reported as a load error, not read as an empty
  // list.
  wrongType.store.writeBool(kAllowedDevicesJson, true);
  ConsoleCapture console;
  EXPECT_TRUE(ConfigService::loadAllowedDevices(wrongType.store).empty());
  EXPECT_TRUE(console.lines().value(0).startsWith("Error loading allowed devices: "));
}

TEST(AllowedDevices, MigratesTheOlderListForm) {
  TempSettings settings;
  // Each entry is split at its last colon, so "a:b:true" gives device "a:b". An empty name
  // (":true"), an empty value ("tv:") and a value that is neither true nor false ("nas:maybe")
  // drop the entry, which leaves 3.
  settings.store.writeTextList(kAllowedDevicesLegacy, {"laptop:true", "phone:false", ":true", "tv:", "nas:maybe", "a:b:true"});
  ConsoleCapture console;
  const AllowedDevices devices = ConfigService::loadAllowedDevices(settings.store);
  EXPECT_EQ(asJson(devices), R"({"laptop":true,"phone":false,"a:b":true})");
  // Migration saves the JSON form before it logs its own line, and then deletes the older list.
  EXPECT_EQ(console.lines(), QStringList({"Allowed devices saved: 3 devices", "Migrated allowed devices: 3 devices"}));
  EXPECT_EQ(settings.store.readText(kAllowedDevicesJson), R"({"laptop":true,"phone":false,"a:b":true})");
  EXPECT_FALSE(settings.store.readTextList(kAllowedDevicesLegacy));

  // An empty JSON text counts as absent: the older list, if still there, wins.
  settings.store.writeText(kAllowedDevicesJson, "");
  // When a name repeats, the later entry wins, so tv ends up false.
  settings.store.writeTextList(kAllowedDevicesLegacy, {"tv:true", "tv:false"});
  EXPECT_EQ(asJson(ConfigService::loadAllowedDevices(settings.store)), R"({"tv":false})");
}

// Saving with an older list present also deletes that list, so a later load cannot migrate stale
// entries over the new map.
TEST(AllowedDevices, SaveKeepsOrderRemovesTheOlderListAndReportsFailures) {
  TempSettings settings;
  settings.store.writeTextList(kAllowedDevicesLegacy, {"old:true"});
  AllowedDevices devices;
  devices["zed"] = true;
  devices["alpha"] = false;
  {
    ConsoleCapture console;
    ConfigService::saveAllowedDevices(settings.store, devices);
    EXPECT_EQ(console.lines(), QStringList{"Allowed devices saved: 2 devices"});
  }
  EXPECT_EQ(settings.store.readText(kAllowedDevicesJson), R"({"zed":true,"alpha":false})");
  EXPECT_FALSE(settings.store.readTextList(kAllowedDevicesLegacy));

  UnwritableSettings broken;
  ConsoleCapture console;
  // saveAllowedDevices only logs a failed write; compare setDeviceAllowed below, which throws.
  ConfigService::saveAllowedDevices(broken.store, devices);  // does not throw
  EXPECT_TRUE(console.lines().value(0).startsWith("Error saving allowed devices: "));
}

TEST(AllowedDevices, SettingOneDeviceKeepsTheOthersAndMigratesTheOlderList) {
  TempSettings settings;
  settings.store.writeTextList(kAllowedDevicesLegacy, {"old:true", "tv:false"});
  ConsoleCapture console;
  // The first call loads old and tv from the older list and sets tv, so 2 devices are saved; the
  // second call adds new, giving 3. Only one line is logged per call.
  ConfigService::setDeviceAllowed(settings.store, "tv", true);
  ConfigService::setDeviceAllowed(settings.store, "new", false);
  EXPECT_EQ(console.lines(), QStringList({"Allowed devices saved: 2 devices", "Allowed devices saved: 3 devices"}));
  EXPECT_EQ(settings.store.readText(kAllowedDevicesJson), R"({"old":true,"tv":true,"new":false})");
  EXPECT_FALSE(settings.store.readTextList(kAllowedDevicesLegacy));

  UnwritableSettings broken;
  // Unlike saveAllowedDevices, a failed write here reaches the caller as a SettingsError.
  EXPECT_THROW(ConfigService::setDeviceAllowed(broken.store, "tv", true), SettingsError);
}

TEST(CachedPublicDevices, KeepsTheObjectsOfTheStoredList) {
  TempSettings settings;
  EXPECT_TRUE(ConfigService::loadCachedPublicDevices(settings.store).empty());
  // Only object elements are kept; the number, the text and null are dropped, so one device
  // remains.
  settings.store.writeText(kCachedPublicDevices, R"([{"name":"lh","ip":"10.0.0.1"},5,"text",null])");
  const PublicDevices devices = ConfigService::loadCachedPublicDevices(settings.store);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].dump(), R"({"name":"lh","ip":"10.0.0.1"})");

  // A stored object instead of a list gives no devices.
  settings.store.writeText(kCachedPublicDevices, R"({"data":[]})");
  EXPECT_TRUE(ConfigService::loadCachedPublicDevices(settings.store).empty());

  // The saved text is compact and keeps each object's key order, z before a.
  ConfigService::saveCachedPublicDevices(settings.store, {Document::parse(R"({"z":1,"a":2})")});
  EXPECT_EQ(settings.store.readText(kCachedPublicDevices), R"([{"z":1,"a":2}])");

  // Malformed JSON logs an error and yields an empty list; it does not throw.
  settings.store.writeText(kCachedPublicDevices, "[oops");
  ConsoleCapture console;
  EXPECT_TRUE(ConfigService::loadCachedPublicDevices(settings.store).empty());
  EXPECT_TRUE(console.lines().value(0).startsWith("Error loading cached public devices: "));
}

TEST(Secret, IsGeneratedOnceAndKept) {
  TempSettings settings;
  ConsoleCapture console;
  // Only the first call generates, so exactly one line is logged.
  const QString first = ConfigService::getOrGenerateSecret(settings.store);
  EXPECT_EQ(console.lines().size(), 1);
  EXPECT_EQ(first.size(), 32);
  // Every character must be a digit or an ASCII letter, which is a 62-symbol alphabet.
  for (const QChar c : first) EXPECT_TRUE(c.isDigit() || (c.isLetter() && c.unicode() < 128)) << c.toLatin1();
  EXPECT_EQ(settings.store.readText(kServiceSecret), first);
  // The second call returns the stored value instead of generating a new one.
  EXPECT_EQ(ConfigService::getOrGenerateSecret(settings.store), first);
}

TEST(Secret, AStoreThatFailsGivesAFreshUnstoredSecretEachTime) {
  UnwritableSettings settings;
  ConsoleCapture console;
  // The write fails, so nothing is stored and each call generates again and logs its own error
  // line.
  const QString a = ConfigService::getOrGenerateSecret(settings.store);
  const QString b = ConfigService::getOrGenerateSecret(settings.store);
  EXPECT_EQ(a.size(), 32);
  EXPECT_NE(a, b);
  const QStringList lines = console.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("Error getting/generating secret: "));
}

TEST(SecureRandom, IsUniformOverTheAlphabet) {
  // 62 does not divide 256: a plain modulo would make the first 8 values 25% more likely, which
  // this chi-square test finds at once. Its bound is far out in the tail (p < 1e-9 by chance).
  constexpr int kDraws = 124'000;
  std::array<int, 62> counts{};
  // Each draw falls in 0..61.
  for (int i = 0; i < kDraws; ++i) ++counts[secure_random::uniformBelow(62)];
  // 124000 / 62 gives 2000 expected hits for each value.
  const double expected = kDraws / 62.0;
  double chiSquare = 0;
  for (int count : counts) chiSquare += (count - expected) * (count - expected) / expected;
  EXPECT_LT(chiSquare, 150.0);
}

TEST(AutoStart, SetsUpSwitchesAndStores) {
  TempSettings settings;
  FakeLauncher launcher;
  // Setup receives the display name, the given path and the --hidden flag. The stored auto-start
  // flag stays false until it is set.
  ConfigService::initializeLaunchAtStartup(launcher, "/opt/orlimo/orlimo-doduz");
  EXPECT_EQ(launcher.setupWith, QStringList({"Orlimo Doduz", "/opt/orlimo/orlimo-doduz", "--hidden"}));
  EXPECT_FALSE(ConfigService::getAutoStartWithOS(settings.store));

  // Each switch changes both the launcher and the stored flag, in either direction.
  ConfigService::setAutoStartWithOS(settings.store, launcher, true);
  EXPECT_TRUE(launcher.enabled);
  EXPECT_TRUE(ConfigService::getAutoStartWithOS(settings.store));
  ConfigService::setAutoStartWithOS(settings.store, launcher, false);
  EXPECT_FALSE(launcher.enabled);
  EXPECT_FALSE(ConfigService::getAutoStartWithOS(settings.store));
}

TEST(AutoStart, AFailingLauncherKeepsTheStoredValueAndTellsTheCaller) {
  TempSettings settings;
  FakeLauncher launcher;
  launcher.failSwitch = true;
  ConsoleCapture console;
  try {
    // With the launcher switch failing, the call must throw; reaching the next line means it did
    // not.
    ConfigService::setAutoStartWithOS(settings.store, launcher, true);
    ADD_FAILURE() << "no failure";
  } catch (const ServiceFailure& e) {
    // message() carries the "Failed to set auto-start: " prefix and what() adds "Exception: " in
    // front of it.
    EXPECT_EQ(e.message(), "Failed to set auto-start: access denied");
    EXPECT_STREQ(e.what(), "Exception: Failed to set auto-start: access denied");
  }
  EXPECT_EQ(console.lines(), QStringList{"Error setting auto-start: access denied"});
  // Even though the launcher failed, the stored flag reads true afterwards.
  EXPECT_EQ(settings.store.readBool(kAutoStartWithOs), true);

  FakeLauncher brokenSetup;
  brokenSetup.failSetup = true;
  ConsoleCapture setupConsole;
  // A failing setup is only logged.
  ConfigService::initializeLaunchAtStartup(brokenSetup, "/x");  // does not throw
  EXPECT_EQ(setupConsole.lines(), QStringList{"Error initializing launch at startup: no registry"});

  // A text where a bool is expected reads as false and logs an error.
  settings.store.writeText(kAutoStartWithOs, "yes");
  ConsoleCapture readConsole;
  EXPECT_FALSE(ConfigService::getAutoStartWithOS(settings.store));
  EXPECT_TRUE(readConsole.lines().value(0).startsWith("Error getting auto-start setting: "));
}
