/*
 * Merges a newly issued configuration into the stored one for a resync, and resolves quoted QR
 * text through the YAML reader.
 */
#include "pages/config_merge.h"

#include <stdexcept>

#include "document/config_text.h"

namespace config_merge {

Document mergeResync(const QString& storedJson, const QString& newText, const std::function<void(const QString&)>& updated) {
  Document stored = document::parseJson(storedJson);
  if (!stored.is_object()) throw std::runtime_error("the stored configuration is not a mapping");
  const Document incoming = document::parseConfigText(newText);
  if (!incoming.is_object()) throw std::runtime_error("the new configuration is not a mapping");

  for (const char* key : kResyncKeys) {
    const auto it = incoming.find(key);
    if (it == incoming.end()) continue;
    // The incoming value replaces the stored one whole, even when it is null or of another type.
    stored[key] = *it;
    updated(QString::fromLatin1(key));
  }
  const auto relay = incoming.find("relay");
  if (relay != incoming.end() && relay->is_object() && relay->contains("relays")) {
    // A missing relay section, or one that is not a mapping, becomes an empty mapping so that the
    // nested assignment has somewhere to write; other entries of a stored relay mapping stay.
    if (!stored.contains("relay") || !stored["relay"].is_object()) stored["relay"] = Document::object();
    stored["relay"]["relays"] = (*relay)["relays"];
    updated(QStringLiteral("relay.relays"));
  }
  return stored;
}

QString unquoteScannedText(const QString& text) {
  // A single quote character on its own is not quoted text: at least two characters are needed.
  const bool quoted = text.size() >= 2 && ((text.startsWith('"') && text.endsWith('"')) ||
                                           (text.startsWith('\'') && text.endsWith('\'')));
  if (!quoted) return text;
  // A YAML document of one quoted scalar: the reader resolves the quotes and escapes.
  const Document value = document::parseConfigText(text);
  if (!value.is_string()) throw std::runtime_error("the scanned text is not one quoted value");
  return QString::fromStdString(value.get<std::string>());
}

}  // namespace config_merge
