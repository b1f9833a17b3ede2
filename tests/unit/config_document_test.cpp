// Importing, storing and reading back the configuration document.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "config_manip/yaml_defaults.h"
#include "document/config_text.h"
#include "errors.h"
#include "platform/file_picker.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/console_capture.h"
#include "support/temp_settings.h"

namespace {

// The defaults in the order setYAMLDefaults appends them. Ports, MTU and queue length are strings,
// not numbers.
const char* kDefaultsJson =
    R"({"logging":{"format":"text","level":"info"},"listen":{"host":"0.0.0.0","port":"4242"},)"
    R"("punchy":{"punch":true,"respond":true},)"
    R"("tun":{"dev":"nebula1","disabled":false,"drop_local_broadcast":false,"drop_multicast":false,)"
    R"("mtu":"1300","routes":[],"tx_queue":"500","unsafe_routes":[]},)"
    R"("firewall":{"conntrack":{"default_timeout":"10m","tcp_timeout":"12m","udp_timeout":"3m"},)"
    R"("inbound":[{"host":"any","port":"any","proto":"any"}],"inbound_action":"drop",)"
    R"("outbound":[{"host":"any","port":"any","proto":"any"}],"outbound_action":"drop"}})";

}  // namespace

TEST(YamlDefaults, AppendsMissingSectionsInOrderAndKeepsPresentOnes) {
  const Document input = Document::parse(R"({"pki":{"ca":"x"},"tun":{"dev":"utun9"},"firewall":null,"logging":7})");
  // The input is const, and the check two lines below shows it is left untouched, so the result is
  // a new document.
  const Document result = config_manip::setYAMLDefaults(input);
  Document expected = Document::parse(kDefaultsJson);
  // pki first, tun kept as it was (no key added), firewall's null replaced in place, logging kept.
  EXPECT_EQ(result.dump(), R"({"pki":{"ca":"x"},"tun":{"dev":"utun9"},"firewall":)" + expected["firewall"].dump() +
                               R"(,"logging":7,"listen":)" + expected["listen"].dump() + R"(,"punchy":)" +
                               expected["punchy"].dump() + "}");
  EXPECT_EQ(input.dump(), R"({"pki":{"ca":"x"},"tun":{"dev":"utun9"},"firewall":null,"logging":7})");
  // A top-level array is not a mapping and is refused with std::invalid_argument.
  EXPECT_THROW(config_manip::setYAMLDefaults(Document::array()), std::invalid_argument);
}

TEST(SaveConfig, StoresCompactJsonWithDefaultsAndPrintsTheDiagnostics) {
  TempSettings settings;
  ConsoleCapture console;
  // saveConfig prints the parsed document's type and length, then stores it as JSON with the
  // defaults added.
  ConfigService::saveConfig(settings.store, "static_host_map:\n  '10.0.0.1': ['lh.example.net:4242']\n");
  const QStringList lines = console.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "YAML Doc type: object");
  EXPECT_TRUE(lines[1].startsWith("YAML Doc length: ")) << lines[1].toStdString();

  const QString json = ConfigService::loadSavedConfig(settings.store).value();
  // kDefaultsJson + 1 skips its opening brace, so the stored object is the imported key followed
  // by every default section.
  EXPECT_EQ(json.toStdString(), std::string(R"({"static_host_map":{"10.0.0.1":["lh.example.net:4242"]},)") +
                                    (kDefaultsJson + 1));
}

TEST(SaveConfig, PrintsTheLengthInCharactersNotBytes) {
  TempSettings settings;
  ConsoleCapture console;
  // Length is counted in code points: the emoji counts once, where QString's UTF-16 length of the
  // same JSON would be 20.
  ConfigService::saveConfig(settings.store, QStringLiteral("name: \"caf\u00e9 \u2713 \U0001F600\"\n"));
  // {"name":"café ✓ 😀"}: 19 characters, 25 bytes in UTF-8
  EXPECT_EQ(console.lines().value(1), "YAML Doc length: 19");
}

TEST(SaveConfig, ReimportingAStoredDocumentGivesItBack) {
  TempSettings settings;
  ConfigService::saveConfig(settings.store, "a: 1\nb: [x, 2.5, null, true]\nlisten:\n  port: 4343\n");
  const QString first = ConfigService::loadSavedConfig(settings.store).value();
  // Saving the stored JSON again must give the same text, so defaults already present are not
  // added twice.
  ConfigService::saveConfig(settings.store, first);
  EXPECT_EQ(ConfigService::loadSavedConfig(settings.store).value(), first);
}

TEST(SaveConfig, RejectedTextLeavesTheStoredDocumentUnchanged) {
  TempSettings settings;
  ConfigService::saveConfig(settings.store, "keep: me\n");
  const QString before = ConfigService::loadSavedConfig(settings.store).value();
  // Refused: empty text, a scalar, a sequence, an unclosed flow list, a non-string key, NaN, 2^64,
  // and one below the smallest 64-bit integer.
  for (const char* text : {"", "just a scalar", "- a\n- b\n", "a: [1\n", "1: x\n", "a: .nan\n",
                           // beyond 64 bits in JSON as in YAML: stored as a real it would lose digits
                           R"({"port":18446744073709551616})", R"({"a":[-9223372036854775809]})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ConfigService::saveConfig(settings.store, QString::fromUtf8(text)), ConfigFormatError);
    // After each refusal, the document stored before is still there, unchanged.
    EXPECT_EQ(ConfigService::loadSavedConfig(settings.store).value(), before);
  }
}

// Texts that an import once stored in a form it could not read back, or failed on with the JSON
// library's own message: each is stored as what it says and reads back as the same document.
TEST(SaveConfig, WhatAnImportStoresReadsBack) {
  std::string deepest = "a: ";  // 64 levels: the top mapping and 63 sequences
  deepest += std::string(63, '[') + std::string(63, ']') + "\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: \"\\N\"\n", "\xC2\x85"},
      {"a: \"\\_\"\n", "\xC2\xA0"},
      {deepest, ""},
  };
  for (const auto& [text, expectedA] : cases) {
    SCOPED_TRACE(text);
    TempSettings settings;
    ConsoleCapture console;
    ConfigService::saveConfig(settings.store, QString::fromStdString(text));
    const Document stored = document::parseJson(ConfigService::loadSavedConfig(settings.store).value());
    if (!expectedA.empty()) {
      EXPECT_EQ(stored["a"], expectedA);
    }
    // Whatever was stored must read back as the same value parseConfigText gives for the original
    // text.
    EXPECT_EQ(stored["a"], document::parseConfigText(text)["a"]);
  }
  // One level more is refused on import, as the stored form could not be read.
  TempSettings settings;
  // 64 sequences plus the top mapping make 65 levels, one more than the deepest accepted.
  const std::string tooDeep = "a: " + std::string(64, '[') + std::string(64, ']') + "\n";
  EXPECT_THROW(ConfigService::saveConfig(settings.store, QString::fromStdString(tooDeep)), ConfigFormatError);
  // The fresh store had nothing before, and the refused import leaves it empty.
  EXPECT_FALSE(ConfigService::loadSavedConfig(settings.store).has_value());
}

// The awaited import reads the text on a worker: the same document stored, the same lines
// printed, the same refusals, and nothing stored for them.
TEST(SaveConfig, TheAwaitedImportStoresAndRefusesAsTheDirectOne) {
  const QString text = QStringLiteral("static_host_map:\n  '10.0.0.1': ['lh.example.net:4242']\nname: caf\u00e9\n");
  TempSettings direct;
  QStringList directLines;
  {
    ConsoleCapture console;
    ConfigService::saveConfig(direct.store, text);
    directLines = console.lines();
  }
  TempSettings awaited;
  {
    ConsoleCapture console;
    async::waitFor(ConfigService::saveConfigAsync(awaited.store, text));
    EXPECT_EQ(console.lines(), directLines);
  }
  // Both routes must store identical JSON.
  EXPECT_EQ(ConfigService::loadSavedConfig(awaited.store), ConfigService::loadSavedConfig(direct.store));

  // Each refusal must reach the awaiting caller as ConfigFormatError and leave the awaited store
  // as it was.
  for (const char* bad : {"- a\n", "a: [1\n", R"({"a":18446744073709551616})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(async::waitFor(ConfigService::saveConfigAsync(awaited.store, QString::fromUtf8(bad))), ConfigFormatError);
    EXPECT_EQ(ConfigService::loadSavedConfig(awaited.store), ConfigService::loadSavedConfig(direct.store));
  }
}

TEST(SaveConfig, UpdateDirectlyStoresTheTextUnchanged) {
  TempSettings settings;
  // No defaults are added and the text is not reformatted.
  ConfigService::updateConfigDirectly(settings.store, "{\"no\":\"defaults\"}");
  EXPECT_EQ(ConfigService::loadSavedConfig(settings.store).value(), "{\"no\":\"defaults\"}");
}

TEST(ClearConfig, RemovesTheConfigurationKeysAndKeepsSecretAndAutoStart) {
  TempSettings settings;
  SettingsStore& store = settings.store;
  ConfigService::saveConfig(store, "a: 1\n");
  store.writeText(settings_keys::kNebulaConfig, "x");
  store.writeTextList(settings_keys::kAllowedDevicesLegacy, {"a:true"});
  store.writeText(settings_keys::kAllowedDevicesJson, "{}");
  store.writeText(settings_keys::kCachedPublicDevices, "[]");
  store.writeBool(settings_keys::kUseRelays, false);
  store.writeText(settings_keys::kSelectedExitNode, "10.0.0.9");
  store.writeBool(settings_keys::kAutoConnectIntent, true);
  store.writeBool(settings_keys::kAutoStartWithOs, true);
  // Generated before the clear so the test can compare it with what survives afterwards.
  const QString secret = ConfigService::getOrGenerateSecret(store);

  ConfigService::clearConfig(store);

  EXPECT_FALSE(ConfigService::loadSavedConfig(store).has_value());
  EXPECT_FALSE(store.readText(settings_keys::kNebulaConfig));
  EXPECT_FALSE(store.readTextList(settings_keys::kAllowedDevicesLegacy));
  EXPECT_FALSE(store.readText(settings_keys::kAllowedDevicesJson));
  EXPECT_FALSE(store.readText(settings_keys::kCachedPublicDevices));
  EXPECT_FALSE(store.readBool(settings_keys::kUseRelays));
  EXPECT_FALSE(store.readText(settings_keys::kSelectedExitNode));
  EXPECT_FALSE(store.readBool(settings_keys::kAutoConnectIntent));
  // The auto-start choice and the service secret are the two values clearConfig must keep.
  EXPECT_EQ(store.readBool(settings_keys::kAutoStartWithOs), true);
  EXPECT_EQ(store.readText(settings_keys::kServiceSecret), secret);
}

TEST(SiteName, IsTheFirstStaticHostOrTellsWhyNot) {
  struct Case {
    const char* json;
    const char* site;
  };
  const Case cases[] = {
      {R"({"static_host_map":{"10.0.0.1":["a:1"],"10.0.0.2":["b:2"]}})", "10.0.0.1"},
      {R"({"static_host_map":{"10.0.0.2":[],"10.0.0.1":[]}})", "10.0.0.2"},
      {R"({"pki":{}})", "Unknown Site"},
      {R"({"static_host_map":null})", "Unknown Site"},
      {R"({"static_host_map":{}})", "Unknown Site"},
      {R"({"static_host_map":["10.0.0.1"]})", "Invalid Config"},
      {R"([1,2])", "Invalid Config"},
      {"not json", "Invalid Config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Captures the console so any lines parseSiteName prints do not reach the test output.
    ConsoleCapture console;
    EXPECT_EQ(ConfigService::parseSiteName(QString::fromUtf8(c.json)), c.site);
  }
}

namespace {

// A file picker that records the extensions it was asked for and answers with a fixed list of
// paths.
class ScriptedPicker : public FilePicker {
 public:
  explicit ScriptedPicker(QStringList answer) : answer_(std::move(answer)) {}
  QCoro::Task<QStringList> pickFile(QStringList extensions) override {
    asked = extensions;
    co_return answer_;
  }
  QStringList asked;

 private:
  QStringList answer_;
};

// The QFile closes when it leaves scope, so the bytes are written before the path is used.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

}  // namespace

TEST(UploadConfigFile, ReadsTheChosenFileOrTellsWhyNot) {
  QTemporaryDir dir;
  const QString good = writeFile(dir, "device.yml", "a: 1\n");
  // Only the first chosen path is read; the second is never opened.
  ScriptedPicker picker({good, "ignored"});
  EXPECT_EQ(async::waitFor(ConfigService::uploadConfigFile(picker)), "a: 1\n");
  EXPECT_EQ(picker.asked, QStringList({"yaml", "yml", "json"}));

  // Turns each outcome into a string: a ServiceFailure's message, any other exception prefixed
  // with "other: ", or "no failure".
  auto failureOf = [](QStringList answer) -> std::string {
    ScriptedPicker picker(std::move(answer));
    try {
      async::waitFor(ConfigService::uploadConfigFile(picker));
    } catch (const ServiceFailure& e) {
      return e.message();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return "no failure";
  };
  // An empty answer from the picker counts as a cancelled upload.
  EXPECT_EQ(failureOf({}), "File upload cancelled");
  EXPECT_EQ(failureOf({writeFile(dir, "empty.yaml", "")}), "File is empty or could not be read");
  // The lone 0xE9 byte is not valid UTF-8, so the read fails with an exception other than
  // ServiceFailure.
  EXPECT_EQ(failureOf({writeFile(dir, "latin1.yaml", "name: caf\xE9\n")}).rfind("other: ", 0), 0u);
  // A path that does not exist fails in the read with a message starting "Cannot open".
  EXPECT_EQ(failureOf({dir.filePath("missing.yaml")}).rfind("other: Cannot open", 0), 0u);
}

// Files saved in UTF-16 or UTF-32 (as Windows editors do), with or without a byte order mark,
// import as the same document as their UTF-8 original; bytes invalid in their encoding are refused.
TEST(UploadConfigFile, ReadsUtf16AndUtf32AsTheTextTheyHold) {
  // The reference is saved straight from the QString, so its stored JSON is what every encoded
  // file must reproduce.
  const QString text = QStringLiteral("tsrn_device_name: caf\u00e9\nstatic_host_map:\n  '10.0.0.1': ['lh.example.net:4242']\n");
  TempSettings reference;
  ConfigService::saveConfig(reference.store, text);
  const QString expected = ConfigService::loadSavedConfig(reference.store).value();

  // With the WriteBom flag, the encoder puts a byte order mark before the text.
  auto encoded = [&](QStringConverter::Encoding encoding, bool mark) {
    QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return QByteArray(encoder.encode(text));
  };
  QTemporaryDir dir;
  const struct {
    const char* name;
    QByteArray bytes;
  } files[] = {
      {"utf8-bom", encoded(QStringConverter::Utf8, true)},
      {"utf16le", encoded(QStringConverter::Utf16LE, false)},
      {"utf16le-bom", encoded(QStringConverter::Utf16LE, true)},
      {"utf16be", encoded(QStringConverter::Utf16BE, false)},
      {"utf16be-bom", encoded(QStringConverter::Utf16BE, true)},
      {"utf32le", encoded(QStringConverter::Utf32LE, false)},
      {"utf32le-bom", encoded(QStringConverter::Utf32LE, true)},
      {"utf32be", encoded(QStringConverter::Utf32BE, false)},
      {"utf32be-bom", encoded(QStringConverter::Utf32BE, true)},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    TempSettings settings;
    // readConfigFile turns the file's bytes into text, and saveConfig stores that text as usual.
    ConfigService::saveConfig(settings.store, ConfigService::readConfigFile(writeFile(dir, file.name, file.bytes)));
    EXPECT_EQ(ConfigService::loadSavedConfig(settings.store).value(), expected);
  }

  // Dropping one byte leaves an odd byte count, which cannot be whole UTF-16 units.
  const QByteArray truncated = encoded(QStringConverter::Utf16LE, true).chopped(1);
  // A UTF-16LE mark, then "a: ", then the unit 0xD800, a high surrogate with no low one after it,
  // then a newline: 12 bytes.
  const QByteArray loneSurrogate = QByteArray("\xFF\xFE" "a\0:\0 \0\x00\xD8\n\0", 12);
  for (const QByteArray& bytes : {truncated, loneSurrogate}) {
    const QString path = writeFile(dir, "broken", bytes);
    try {
      ConfigService::readConfigFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // Both broken files carry a UTF-16LE mark, so both name that encoding in the same message.
      EXPECT_EQ(std::string(e.what()), "Cannot read " + path.toStdString() + ": the text is not valid UTF-16LE");
    }
  }
  // Text that reached the reader in the wrong encoding anyway is refused, not read into junk keys.
  TempSettings settings;
  // Read as Latin-1, UTF-16LE bytes give ASCII letters with NUL characters between them, and
  // saveConfig refuses that text.
  EXPECT_THROW(ConfigService::saveConfig(settings.store, QString::fromLatin1(encoded(QStringConverter::Utf16LE, false))),
               ConfigFormatError);
  EXPECT_FALSE(ConfigService::loadSavedConfig(settings.store).has_value());
}
