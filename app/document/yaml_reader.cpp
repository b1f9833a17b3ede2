#include <algorithm>
#include <unordered_map>
#include <vector>

#include "document/config_text.h"
#include "document/scalar_schema.h"
#include "document/tree_assembler.h"
#include "document/yaml_event_stream.h"
#include "errors.h"

namespace document {
namespace {

const std::string kCoreTagPrefix = "tag:yaml.org,2002:";
const std::string kStrTag = kCoreTagPrefix + "str";

// Every event opens or closes a node (or the stream or a document), and each node is counted
// against kMaxNodes: a text within the limits never comes near this.
constexpr size_t kMaxEvents = 2 * kMaxNodes + 16;

[[noreturn]] void fail(const std::string& reason) {
  throw ConfigFormatError("Invalid YAML: " + reason);
}

std::string textOf(const unsigned char* bytes, size_t length) {
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

std::string textOf(const unsigned char* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// A finished node that an anchor names, with what it costs each time an alias repeats it.
struct Anchored {
  Document value;
  size_t nodes = 0;
  size_t scalarBytes = 0;
  int height = 0;  // nested collections, counting itself
};

// Builds the document straight from LibYAML's events. Every node, including each repetition
// through an alias, counts against the node and text budgets, so that a small text cannot expand
// into a huge tree; nesting is capped as for JSON, so whatever is read here can be read back
// from its stored JSON.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : events_(text, kMaxEvents) {}

  Document build() {
    expect(YAML_STREAM_START_EVENT);
    bool seenDocument = false;
    for (;;) {
      const yaml_event_t& event = events_.next();
      if (event.type == YAML_STREAM_END_EVENT) return tree_.take();
      if (event.type != YAML_DOCUMENT_START_EVENT) fail("unexpected event in the stream");
      // The reader stops at the second document instead of reading on: one is all that is kept.
      if (seenDocument) fail("the text holds more than one document (the second begins" + placeOf(event.start_mark) + "); one is expected");
      seenDocument = true;
      readDocument();
    }
  }

 private:
  // What an open collection needs once it closes: its anchor and its cost so far.
  struct Open {
    std::string anchor;
    size_t nodesBefore;
    size_t bytesBefore;
    int height = 1;
  };

  void expect(yaml_event_type_t type) {
    if (events_.next().type != type) fail("unexpected event in the stream");
  }

  void readDocument() {
    for (;;) {
      const yaml_event_t& event = events_.next();
      switch (event.type) {
        case YAML_DOCUMENT_END_EVENT:
          return;
        case YAML_SCALAR_EVENT:
          scalarNode(event);
          break;
        case YAML_ALIAS_EVENT:
          alias(event);
          break;
        case YAML_SEQUENCE_START_EVENT:
          open(event, textOf(event.data.sequence_start.anchor), false);
          break;
        case YAML_MAPPING_START_EVENT:
          open(event, textOf(event.data.mapping_start.anchor), true);
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          close();
          break;
        default:
          fail("unexpected event in a document" + placeOf(event.start_mark));
      }
    }
  }

  // Counts new nodes against the budgets.
  void count(size_t nodes, size_t scalarBytes) {
    nodes_ += nodes;
    scalarBytes_ += scalarBytes;
    if (nodes_ > kMaxNodes) fail("the document expands to more than " + std::to_string(kMaxNodes) + " values");
    if (scalarBytes_ > kMaxScalarBytes) fail("the document expands to more than " + std::to_string(kMaxScalarBytes) + " bytes of text");
  }

  void checkDepth(int height, const yaml_mark_t& mark) {
    if (tree_.depth() + height > kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels" + placeOf(mark));
  }

  void scalarNode(const yaml_event_t& event) {
    count(1, event.data.scalar.length);
    Document value = scalar(event);
    const std::string anchor = textOf(event.data.scalar.anchor);
    if (!anchor.empty()) anchors_[anchor] = Anchored{value, 1, event.data.scalar.length, 0};
    finishLeaf(std::move(value), event.start_mark);
  }

  // Places a scalar or a repeated node, or takes it as the key of the open mapping.
  void finishLeaf(Document&& value, const yaml_mark_t& mark) {
    if (tree_.awaitsKey()) {
      if (!value.is_string()) fail("a key that is not text" + placeOf(mark));
      std::string& key = value.get_ref<std::string&>();
      if (!tree_.key(std::move(key))) fail("duplicate key \"" + key + "\"" + placeOf(mark));
      return;
    }
    tree_.value(std::move(value));
  }

  void open(const yaml_event_t& event, std::string anchor, bool mapping) {
    if (tree_.awaitsKey()) fail("a key that is not text" + placeOf(event.start_mark));
    count(1, 0);
    checkDepth(1, event.start_mark);
    mapping ? tree_.openObject() : tree_.openArray();
    open_.push_back(Open{std::move(anchor), nodes_ - 1, scalarBytes_, 1});
  }

  void close() {
    const Open closing = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) open_.back().height = std::max(open_.back().height, closing.height + 1);
    const Document& node = tree_.close();
    if (!closing.anchor.empty()) {
      const size_t nodes = nodes_ - closing.nodesBefore;
      // Keeping the anchored node is a copy of it: nested anchors copy their nodes once each.
      copiedNodes_ += nodes;
      if (copiedNodes_ > kMaxNodes) fail("the anchors copy more than " + std::to_string(kMaxNodes) + " values");
      anchors_[closing.anchor] = Anchored{node, nodes, scalarBytes_ - closing.bytesBefore, closing.height};
    }
  }

  void alias(const yaml_event_t& event) {
    const std::string name = textOf(event.data.alias.anchor);
    const auto found = anchors_.find(name);
    // An anchor counts once its node is complete: an alias inside the node it names would repeat
    // it without end.
    if (found == anchors_.end()) fail("the alias *" + name + " names no complete node before it" + placeOf(event.start_mark));
    const Anchored& anchored = found->second;
    // Counted before it is copied: the budget is what keeps the copy small.
    count(anchored.nodes, anchored.scalarBytes);
    checkDepth(anchored.height, event.start_mark);
    if (!open_.empty()) open_.back().height = std::max(open_.back().height, anchored.height + 1);
    finishLeaf(Document(anchored.value), event.start_mark);
  }

  Document scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    std::string text = textOf(data.value, data.length);
    // Escapes (\x.., \u...., \N, \_) are decoded by now; what they made must be UTF-8 as well.
    if (!isValidUtf8(text)) fail("the text is not valid UTF-8" + placeOf(event.start_mark));
    const std::string tag = textOf(data.tag);
    if (tag.empty()) {
      if (data.style != YAML_PLAIN_SCALAR_STYLE) return text;  // quoted and block scalars are text
    } else if (tag == "!" || tag == kStrTag || tag.rfind(kCoreTagPrefix, 0) != 0) {
      return text;  // explicitly text, or a tag of its own
    }
    try {
      if (tag.empty()) return resolvePlainScalar(std::move(text));
      Document typed = resolvePlainScalar(text);
      if (!matchesCoreTag(tag, typed)) fail("value \"" + text + "\" does not match its tag " + tag + placeOf(event.start_mark));
      return typed;
    } catch (const ScalarRangeError& e) {
      fail(e.what() + placeOf(event.start_mark));
    }
  }

  YamlEventStream events_;
  TreeAssembler tree_;
  std::vector<Open> open_;
  std::unordered_map<std::string, Anchored> anchors_;
  size_t nodes_ = 0;
  size_t scalarBytes_ = 0;
  size_t copiedNodes_ = 0;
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

  // JSON is also YAML; nlohmann reads it faster, and takes escaped surrogate pairs as they are.
  if (startsLikeJson(text)) {
    try {
      return parseJson(text);
    } catch (const ConfigFormatError&) {
      // Not JSON after all (a YAML flow mapping, say): read it as YAML below.
    }
  }
  return TreeBuilder(text).build();
}

}  // namespace document
