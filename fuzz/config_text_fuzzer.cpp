// The configuration reader: whatever text it accepts must be stored and read back unchanged, and
// whatever it refuses must be refused with ConfigFormatError (the message the user sees).
#include <cstdint>
#include <exception>
#include <string_view>

#include "document/config_text.h"
#include "document/document.h"
#include "errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Document accepted;
  try {
    accepted = document::parseConfigText(text);
  } catch (const ConfigFormatError&) {
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(std::string("the reader threw something other than ConfigFormatError: ") + error.what());
  }

  std::string stored;
  Document readBack;
  try {
    stored = document::toCompactJson(accepted);
    readBack = document::parseJson(stored);
  } catch (const std::exception& error) {
    fuzz::fail(std::string("an accepted document cannot be stored and read back: ") + error.what());
  }
  fuzz::check(readBack == accepted, "the document read back differs from the one accepted; stored as " + stored);
  fuzz::check(document::toCompactJson(readBack) == stored, "storing the document read back gives other text");
  return 0;
}
