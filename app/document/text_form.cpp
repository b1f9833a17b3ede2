/*
 * Reads document values as text and flags: fieldText and flagSet look a key up only in an object,
 * and textForm gives a string its own text, null an empty QString and any other value dump()'s
 * compact JSON.
 */
#include "document/text_form.h"

namespace document {

QString textForm(const Document& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  if (value.is_null()) return QString();
  return QString::fromStdString(value.dump());
}

QString fieldText(const Document& obj, std::string_view key) {
  if (!obj.is_object()) return QString();
  const auto it = obj.find(key);
  return it == obj.end() ? QString() : textForm(*it);
}

bool flagSet(const Document& obj, std::string_view key) {
  if (!obj.is_object()) return false;
  const auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace document
