// The configuration document under "nebula_yaml": import, load, replace, clear, and the site name.
#include <QFile>
#include <QStringDecoder>

#include "config_manip/yaml_defaults.h"
#include "console.h"
#include "document/config_text.h"
#include "errors.h"
#include "platform/file_picker.h"
#include "platform/settings_store.h"
#include "services/config_service.h"
#include "services/settings_keys.h"

using namespace settings_keys;

namespace {

const QString kInvalidConfig = QStringLiteral("Invalid Config");
const QString kUnknownSite = QStringLiteral("Unknown Site");

}  // namespace

void ConfigService::saveConfig(SettingsStore& store, const QString& text) {
  const Document parsed = document::parseConfigText(text);
  console::printLine(QStringLiteral("YAML Doc type: ") + QString::fromLatin1(parsed.type_name()));
  console::printLine(QStringLiteral("YAML Doc length: ") + QString::number(document::toCompactJson(parsed).size()));

  if (parsed.is_null()) throw ConfigFormatError("The configuration is empty");
  if (!parsed.is_object()) {
    throw ConfigFormatError(std::string("The configuration must be a mapping of keys to values, not ") + parsed.type_name());
  }
  std::string json;
  try {
    json = document::toCompactJson(config_manip::setYAMLDefaults(parsed));
  } catch (const nlohmann::json::exception& e) {
    throw ConfigFormatError(std::string("The configuration cannot be stored as JSON: ") + e.what());
  }
  store.writeText(kNebulaYaml, QString::fromStdString(json));
}

std::optional<QString> ConfigService::loadSavedConfig(const SettingsStore& store) {
  return store.readText(kNebulaYaml);
}

void ConfigService::updateConfigDirectly(SettingsStore& store, const QString& json) {
  store.writeText(kNebulaYaml, json);
}

void ConfigService::clearConfig(SettingsStore& store) {
  store.remove({kNebulaYaml, kNebulaConfig, kAllowedDevicesLegacy, kAllowedDevicesJson, kCachedPublicDevices,
                kUseRelays, kSelectedExitNode, kAutoConnectIntent});
}

QCoro::Task<QString> ConfigService::uploadConfigFile(FilePicker& picker) {
  const QStringList extensions{QStringLiteral("yaml"), QStringLiteral("yml"), QStringLiteral("json")};
  const QStringList chosen = co_await picker.pickFile(extensions);
  if (chosen.isEmpty() || chosen.first().isEmpty()) throw ServiceFailure("File upload cancelled");
  co_return readConfigFile(chosen.first());
}

QString ConfigService::readConfigFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()).toStdString());
  }
  if (file.size() > static_cast<qint64>(document::kMaxTextBytes)) {
    throw std::runtime_error(QStringLiteral("%1 is too large for a configuration file (%2 bytes)").arg(path).arg(file.size()).toStdString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw std::runtime_error(QStringLiteral("%1 is not UTF-8 text").arg(path).toStdString());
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
  if (hosts == doc.end() || hosts->is_null()) return kUnknownSite;
  if (!hosts->is_object()) {
    return invalid(QStringLiteral("static_host_map is ") + QString::fromLatin1(hosts->type_name()) + QStringLiteral(", not an object"));
  }
  if (hosts->empty()) return kUnknownSite;
  return QString::fromStdString(hosts->begin().key());
}
