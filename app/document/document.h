#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The tunnel configuration document: an ordered JSON tree (keys keep their insertion order).
using Document = nlohmann::ordered_json;

namespace document {

// Limits that every configuration text must stay within, whatever its source.
inline constexpr size_t kMaxTextBytes = 8 * 1024 * 1024;
inline constexpr int kMaxDepth = 64;
inline constexpr size_t kMaxNodes = 2'000'000;
inline constexpr size_t kMaxScalarBytes = 32 * 1024 * 1024;

// Decodes JSON text into a document. Rejects, with ConfigFormatError, text that is not JSON,
// nesting deeper than kMaxDepth, duplicate keys, and invalid UTF-8. Builds large objects in
// linear time (no per-key search).
Document parseJson(std::string_view text);
// The same for a C string, UTF-8 bytes and Qt text.
inline Document parseJson(const char* text) {
  return parseJson(std::string_view(text));
}
inline Document parseJson(const QByteArray& utf8) {
  return parseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}
inline Document parseJson(const QString& text) {
  return parseJson(text.toUtf8());
}

// Compact JSON (no insignificant whitespace), the form in which the document is stored and sent.
// Throws ConfigFormatError for a text in the tree that is not valid UTF-8.
std::string toCompactJson(const Document& doc);

// Whether text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace document
