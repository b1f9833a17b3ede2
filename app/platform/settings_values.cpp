/*
 * Implements the typed reads and writes of SettingsValues over its one JSON object. Each read
 * looks the key up once and gives nothing when it is undefined. Otherwise it checks the JSON type
 * before converting and throws SettingsError through wrongType, with a text naming the stored kind
 * and the wanted one. Writes insert without any check and replace a value of any type, and removal
 * skips absent keys.
 */
#include "platform/settings_values.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// Names the stored kind for the error text. Numbers, nulls and objects all fall to the last case,
// and any array is called a list of texts, even one whose items are not texts.
const char* typeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Bool: return "a bool";
    case QJsonValue::String: return "a text";
    case QJsonValue::Array: return "a list of texts";
    default: return "a value of another kind";
  }
}

[[noreturn]] void wrongType(const QString& key, const QJsonValue& value, const char* wanted) {
  throw SettingsError(QStringLiteral("Setting \"%1\" holds %2, not %3").arg(key, typeName(value), wanted).toStdString());
}

}  // namespace

std::optional<QString> SettingsValues::readText(const QString& key) const {
  const QJsonValue value = contents_.value(key);
  if (value.isUndefined()) return std::nullopt;
  if (!value.isString()) wrongType(key, value, "a text");
  return value.toString();
}

std::optional<bool> SettingsValues::readBool(const QString& key) const {
  const QJsonValue value = contents_.value(key);
  if (value.isUndefined()) return std::nullopt;
  if (!value.isBool()) wrongType(key, value, "a bool");
  return value.toBool();
}

std::optional<QStringList> SettingsValues::readTextList(const QString& key) const {
  const QJsonValue value = contents_.value(key);
  if (value.isUndefined()) return std::nullopt;
  if (!value.isArray()) wrongType(key, value, "a list of texts");
  QStringList list;
  // One item that is not a text rejects the whole list, so an array such as ["a", 1] throws
  // instead of giving ["a"].
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isString()) wrongType(key, value, "a list of texts");
    list.append(item.toString());
  }
  return list;
}

void SettingsValues::writeText(const QString& key, const QString& value) {
  contents_.insert(key, value);
}

void SettingsValues::writeBool(const QString& key, bool value) {
  contents_.insert(key, value);
}

void SettingsValues::writeTextList(const QString& key, const QStringList& value) {
  contents_.insert(key, QJsonArray::fromStringList(value));
}

void SettingsValues::remove(const QStringList& keys) {
  for (const QString& key : keys) contents_.remove(key);
}
