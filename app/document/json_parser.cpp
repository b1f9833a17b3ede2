/*
 * Parses JSON text into a Document through nlohmann's SAX interface, turns documents back into
 * compact JSON, and checks UTF-8 by hand. parseJson rejects oversized text first, then
 * BoundedBuilder hands every event to a TreeAssembler, which keeps key order, catches duplicate
 * keys and builds each collection once it closes. Every rejection is a thrown ConfigFormatError,
 * so the handlers return true only when they succeed and sax_parse never hands back a partial
 * tree.
 */
#include <cmath>

#include "document/document.h"
#include "document/tree_assembler.h"
#include "errors.h"

namespace document {
namespace {

// A SAX handler that builds the tree itself: nlohmann's own DOM builder inserts object keys with
// a linear search in ordered maps (quadratic on large objects) and has no depth limit.
class BoundedBuilder {
 public:
  bool null() { return addValue(nullptr); }
  bool boolean(bool v) { return addValue(v); }
  bool number_integer(Document::number_integer_t v) { return addValue(v); }
  bool number_unsigned(Document::number_unsigned_t v) { return addValue(v); }
  bool number_float(Document::number_float_t v, const std::string& text) {
    // The parser hands integers beyond 64 bits over as reals: they would be stored inexactly.
    const bool integerLiteral = text.find_first_of(".eE") == std::string::npos;
    // A literal with no '.', 'e' or 'E', such as 18446744073709551616, reaches this handler only
    // because it exceeds 64 bits, so it is refused; a real that became infinite is refused too.
    if (integerLiteral || !std::isfinite(v)) throw ConfigFormatError("Invalid JSON: the number " + text + " is out of range");
    return addValue(v);
  }
  bool string(std::string& v) { return addValue(std::move(v)); }
  bool binary(Document::binary_t&) { throw ConfigFormatError("Invalid JSON: binary values are not supported"); }

  bool start_object(std::size_t) {
    // depth() counts the collections already open, so the 65th nested opening sees 64 and throws:
    // at most kMaxDepth levels.
    checkDepth();
    tree_.openObject();
    return true;
  }
  bool start_array(std::size_t) {
    checkDepth();
    tree_.openArray();
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    // The assembler returns false when the innermost object already holds this key.
    if (!tree_.key(std::move(k))) throw ConfigFormatError("Invalid JSON: duplicate key \"" + k + "\"");
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // Throws instead of returning false, so the message keeps nlohmann's own description and
    // position of the error.
    throw ConfigFormatError(std::string("Invalid JSON: ") + ex.what());
  }

  Document take() { return tree_.take(); }

 private:
  template <typename T>
  bool addValue(T&& value) {
    tree_.value(Document(std::forward<T>(value)));
    return true;
  }

  void checkDepth() const {
    if (tree_.depth() >= kMaxDepth) {
      throw ConfigFormatError("Invalid JSON: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
  }

  bool close() {
    tree_.close();
    return true;
  }

  TreeAssembler tree_;
};

}  // namespace

Document parseJson(std::string_view text) {
  if (text.size() > kMaxTextBytes) {
    throw ConfigFormatError("Invalid JSON: text larger than " + std::to_string(kMaxTextBytes) + " bytes");
  }
  BoundedBuilder builder;
  Document::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

std::string toCompactJson(const Document& doc) {
  try {
    // dump() with no indent argument writes no whitespace between tokens.
    return doc.dump();
  } catch (const nlohmann::json::type_error&) {
    // The one failure of dump(): a text that is not UTF-8 (the readers refuse such text).
    throw ConfigFormatError("The configuration cannot be stored as JSON: it holds text that is not valid UTF-8");
  }
}

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A lead byte whose sequence would run past the end of the text.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // C0 80 decodes to 0 in two bytes (overlong), ED A0 80 to 0xD800 (a surrogate) and F4 90 80 80
    // to 0x110000 (beyond Unicode); each is refused.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace document
