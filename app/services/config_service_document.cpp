// The configuration document under "nebula_yaml": import, load, replace, clear, and the site name.
#include <QFile>
#include <algorithm>
#include <exception>

#include "async/off_thread.h"

#include "console.h"
#include "document/config_text.h"
#include "document/nebula_defaults.h"
#include "document/text_encoding.h"
#include "errors.h"
#include "platform/file_picker.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"

using namespace settings_keys;

namespace {

// Both texts are what parseSiteName returns. The invalid text comes with a console line giving the
// reason; the unknown text is returned without one.
const QString kInvalidConfig = QStringLiteral("Invalid Config");
const QString kUnknownSite = QStringLiteral("Unknown Site");

}  // namespace

namespace {

// What an import makes of the text, without touching the store: the diagnostics, and the JSON
// to store or the reason why nothing may be stored. Safe to run on any thread.
struct PreparedImport {
  QString typeName;
  qsizetype length = 0;  // of the parsed value's compact JSON, in characters
  QString json;
  // Holds the failure so that it is rethrown later by storeImport, after the diagnostics are
  // printed, on the thread that owns the store. It is null when json may be stored.
  std::exception_ptr refusal;
};

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so the result is in characters.
// For example, "é" is the bytes C3 A9; A9 & C0 is 0x80, so it counts once.
qsizetype characterCount(const std::string& utf8) {
  return std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

PreparedImport prepareImport(const QString& text) {
  // Parsing sits outside the try, so a text that cannot be parsed throws out of prepareImport
  // itself. It never becomes a refusal, and no diagnostics lines are printed for it.
  Document parsed = document::parseConfigText(text);
  PreparedImport prepared;
  prepared.typeName = QString::fromLatin1(parsed.type_name());
  try {
    // The length is measured before the type checks, so a refused document still reports it. For
    // example, [1,2] compacts to "[1,2]", which gives length 5, and is then refused as an array.
    prepared.length = characterCount(document::toCompactJson(parsed));
    if (parsed.is_null()) throw ConfigFormatError("The configuration is empty");
    if (!parsed.is_object()) {
      throw ConfigFormatError(std::string("The configuration must be a mapping of keys to values, not ") + parsed.type_name());
    }
    try {
      // Exceptions of the JSON library, from adding defaults or from encoding, become
      // ConfigFormatError. Any other exception keeps its type but is still kept as the refusal.
      prepared.json = QString::fromStdString(document::toCompactJson(document::setYAMLDefaults(std::move(parsed))));
    } catch (const nlohmann::json::exception& e) {
      throw ConfigFormatError(std::string("The configuration cannot be stored as JSON: ") + e.what());
    }
  } catch (...) {
    prepared.refusal = std::current_exception();
  }
  return prepared;
}

void storeImport(SettingsStore& store, const PreparedImport& prepared) {
  console::printLine(QStringLiteral("YAML Doc type: ") + prepared.typeName);
  console::printLine(QStringLiteral("YAML Doc length: ") + QString::number(prepared.length));
  // On a refusal the store is never touched, so the stored document stays as it was.
  if (prepared.refusal) std::rethrow_exception(prepared.refusal);
  store.writeText(kNebulaYaml, prepared.json);
}

}  // namespace

void ConfigService::saveConfig(SettingsStore& store, const QString& text) {
  storeImport(store, prepareImport(text));
}

QCoro::Task<void> ConfigService::saveConfigAsync(SettingsStore& store, QString text) {
  // Reading a large document takes longer than a frame; the store stays on this thread.
  // Named before it is awaited: g++ 12 mishandles temporaries inside a co_await expression.
  auto work = [text] { return prepareImport(text); };
  QCoro::Task<PreparedImport> preparing = async::runOffThread(std::move(work));
  const PreparedImport prepared = co_await std::move(preparing);
  // This runs after the await resumes, not on the worker. A refusal is rethrown here, into the
  // awaiting caller.
  storeImport(store, prepared);
}

std::optional<QString> ConfigService::loadSavedConfig(const SettingsStore& store) {
  return store.readText(kNebulaYaml);
}

void ConfigService::updateConfigDirectly(SettingsStore& store, const QString& json) {
  // The text is stored as given: it is not parsed, checked or given defaults.
  store.writeText(kNebulaYaml, json);
}

void ConfigService::clearConfig(SettingsStore& store) {
  // Removes the document together with the device lists, the device cache and the connection
  // choices. The service secret and the auto-start switch are not among these keys, so they
  // survive.
  store.remove({kNebulaYaml, kNebulaConfig, kAllowedDevicesLegacy, kAllowedDevicesJson, kCachedPublicDevices,
                kUseRelays, kSelectedExitNode, kAutoConnectIntent});
}

QCoro::Task<QString> ConfigService::uploadConfigFile(FilePicker& picker) {
  const QStringList extensions{QStringLiteral("yaml"), QStringLiteral("yml"), QStringLiteral("json")};
  const QStringList chosen = co_await picker.pickFile(extensions);
  // An empty choice and an empty first path both count as cancelled. Only the first path is ever
  // read.
  if (chosen.isEmpty() || chosen.first().isEmpty()) throw ServiceFailure("File upload cancelled");
  co_return readConfigFile(chosen.first());
}

QString ConfigService::readConfigFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()).toStdString());
  }
  // The size is checked before reading, so an oversized file is never loaded into memory.
  if (file.size() > static_cast<qint64>(document::kMaxTextBytes)) {
    throw std::runtime_error(QStringLiteral("%1 is too large for a configuration file (%2 bytes)").arg(path).arg(file.size()).toStdString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  QString text;
  try {
    // Editors on Windows save "Unicode" as UTF-16: read it as the text it is, not as junk bytes.
    text = document::decodeConfigBytes(bytes);
  } catch (const std::exception& e) {
    // Decoding failures are rethrown as std::runtime_error that names the path, the same type as
    // the open and read failures above.
    throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
  }
  // Text that decodes to nothing is the one case reported as ServiceFailure rather than
  // std::runtime_error.
  if (text.isEmpty()) throw ServiceFailure("File is empty or could not be read");
  return text;
}

QString ConfigService::parseSiteName(const QString& json) {
  Document doc;
  try {
    doc = document::parseJson(json);
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error parsing site name: ") + QString::fromUtf8(e.what()));
    return kInvalidConfig;
  }
  return parseSiteNameFromDoc(doc);
}

QString ConfigService::parseSiteNameFromDoc(const Document& doc) {
  auto invalid = [](const QString& reason) {
    console::printLine(QStringLiteral("Error parsing site name from doc: ") + reason);
    return kInvalidConfig;
  };
  if (!doc.is_object()) return invalid(QStringLiteral("expected an object, found ") + QString::fromLatin1(doc.type_name()));
  const auto hosts = doc.find("static_host_map");
  // A missing or null map is not an error and gives "Unknown Site" without a log line. A map of
  // any other non-object type is invalid.
  if (hosts == doc.end() || hosts->is_null()) return kUnknownSite;
  if (!hosts->is_object()) {
    return invalid(QStringLiteral("static_host_map is ") + QString::fromLatin1(hosts->type_name()) + QStringLiteral(", not an object"));
  }
  if (hosts->empty()) return kUnknownSite;
  // The first key in the object's own iteration order names the site. Its value is not looked at.
  return QString::fromStdString(hosts->begin().key());
}
