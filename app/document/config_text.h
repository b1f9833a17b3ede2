#pragma once

#include <string_view>

#include "document/document.h"

namespace document {

// Reads configuration text, YAML or JSON, into a document tree. Plain YAML scalars are typed by
// the YAML 1.2 core schema (null, bool, int, float; everything else text); quoted and block
// scalars are text. Throws ConfigFormatError with "Invalid YAML: " and the reason for anything
// that cannot be stored faithfully: syntax errors, several documents, keys that are not text,
// duplicate keys, numbers out of range, invalid UTF-8, or input beyond the size, nesting and
// alias-expansion limits. An empty document gives null; the top level is not checked here.
Document parseConfigText(std::string_view text);
inline Document parseConfigText(const char* text) {
  return parseConfigText(std::string_view(text));
}
inline Document parseConfigText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return parseConfigText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace document
