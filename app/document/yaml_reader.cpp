#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "document/config_text.h"
#include "document/scalar_schema.h"
#include "errors.h"

namespace document {
namespace {

const std::string kStrTag = "tag:yaml.org,2002:str";

[[noreturn]] void fail(const std::string& reason) {
  throw ConfigFormatError("Invalid YAML: " + reason);
}

std::string where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// Walks yaml-cpp's node graph into a document, counting every produced node and scalar byte so
// that aliases cannot expand a small text into a huge tree, and capping nesting (an alias can
// also refer to the node that contains it).
class Converter {
 public:
  Document convert(const YAML::Node& node, int depth) {
    if (depth > kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels" + where(node));
    if (++nodes_ > kMaxNodes) fail("the document expands to more than " + std::to_string(kMaxNodes) + " values");
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return nullptr;
      case YAML::NodeType::Scalar:
        return scalar(node);
      case YAML::NodeType::Sequence: {
        Document array = Document::array();
        auto& items = array.get_ref<Document::array_t&>();
        for (const YAML::Node& item : node) items.push_back(convert(item, depth + 1));
        return array;
      }
      case YAML::NodeType::Map:
        return mapping(node, depth);
    }
    return nullptr;
  }

 private:
  Document mapping(const YAML::Node& node, int depth) {
    Document object = Document::object();
    auto& entries = static_cast<Document::object_t::Container&>(object.get_ref<Document::object_t&>());
    std::unordered_set<std::string> seen;
    for (const auto& entry : node) {
      std::string key = keyText(entry.first);
      if (!seen.insert(key).second) fail("duplicate key \"" + key + "\"" + where(entry.first));
      entries.emplace_back(std::move(key), convert(entry.second, depth + 1));
    }
    return object;
  }

  std::string keyText(const YAML::Node& key) {
    if (key.IsScalar()) {
      Document typed = scalar(key);
      if (typed.is_string()) return typed.get<std::string>();
    }
    fail("a key that is not text" + where(key));
  }

  Document scalar(const YAML::Node& node) {
    const std::string& text = node.Scalar();
    scalarBytes_ += text.size();
    if (scalarBytes_ > kMaxScalarBytes) fail("the document expands to more than " + std::to_string(kMaxScalarBytes) + " bytes of text");
    const std::string& tag = node.Tag();
    if (tag == "!" || tag == kStrTag) return text;
    if (tag != "?" && tag.rfind("tag:yaml.org,2002:", 0) != 0) return text;  // a tag of its own: text
    try {
      Document typed = resolvePlainScalar(text);
      if (tag != "?" && !matchesCoreTag(tag, typed)) fail("value \"" + text + "\" does not match its tag " + tag);
      return typed;
    } catch (const ScalarRangeError& e) {
      fail(e.what() + where(node));
    }
  }

  size_t nodes_ = 0;
  size_t scalarBytes_ = 0;
};

bool startsLikeJson(std::string_view text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '{' || c == '[' || c == '"';
  }
  return false;
}

}  // namespace

Document parseConfigText(std::string_view text) {
  if (text.size() > kMaxTextBytes) fail("text larger than " + std::to_string(kMaxTextBytes) + " bytes");
  if (!isValidUtf8(text)) fail("the text is not valid UTF-8");
  // YAML allows no NUL; one here means text in another encoding (UTF-16 or UTF-32) read as UTF-8.
  if (text.find('\0') != std::string_view::npos) fail("the text contains a NUL character (is it UTF-16 or UTF-32?)");
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // JSON is also YAML, but the YAML reader rejects some valid JSON (escaped surrogate pairs).
  if (startsLikeJson(text)) {
    try {
      return parseJson(text);
    } catch (const ConfigFormatError&) {
      // Not JSON after all (a YAML flow mapping, say): read it as YAML below.
    }
  }

  std::vector<YAML::Node> documents;
  try {
    // The end marker stops an unclosed quote at the very end from swallowing the text silently.
    std::string input(text);
    input += "\n...\n";
    documents = YAML::LoadAll(input);
  } catch (const YAML::Exception& e) {
    fail(e.what());
  }
  if (documents.size() > 1) fail("the text holds " + std::to_string(documents.size()) + " documents; one is expected");
  if (documents.empty()) return nullptr;
  try {
    return Converter().convert(documents.front(), 0);
  } catch (const YAML::Exception& e) {
    fail(e.what());
  }
}

}  // namespace document
