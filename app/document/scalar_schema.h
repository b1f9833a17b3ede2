#pragma once

#include <stdexcept>
#include <string>

#include "document/document.h"

namespace document {

// A plain scalar that names a number the document cannot hold (beyond 64 bits, infinite, NaN).
class ScalarRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Types a plain YAML scalar by the YAML 1.2 core schema: null, bool, int (decimal, 0o, 0x),
// float; anything else is text (taken over without a copy).
Document resolvePlainScalar(std::string text);

// Whether a value typed by the core schema fits an explicit core tag (tag:yaml.org,2002:int ...).
bool matchesCoreTag(const std::string& tag, const Document& value);

}  // namespace document
