#pragma once

#include <QString>
#include <string_view>

#include "document/document.h"

namespace document {

// The text that a value of the document stands for where the document expects text: a string is
// itself, a number its decimal form, a boolean "true" or "false", null no text at all (""), an
// array or object its compact JSON.
QString textForm(const Document& value);

// The text form of obj[key]; "" when obj is not an object, or the key is absent or null.
QString fieldText(const Document& obj, std::string_view key);

// A flag of a record counts as set only when it is the boolean true.
bool flagSet(const Document& obj, std::string_view key);

}  // namespace document
