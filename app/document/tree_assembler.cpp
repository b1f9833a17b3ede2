/*
 * Implements TreeAssembler over a stack of frames indexed by depth_. open takes the next frame,
 * reusing one left by an earlier collection at that depth; key records the pending key after the
 * duplicate check; value appends to the innermost frame or sets the root; close moves the gathered
 * parts into a node of exact size and places it in its parent through value. Parts must arrive in
 * reader order: for an object, a key before each value.
 */
#include "document/tree_assembler.h"

#include <algorithm>
#include <iterator>

namespace document {
namespace {

// Small objects, the most common kind, are searched for a duplicate key in place; a hash set
// keeps large ones linear.
constexpr size_t kLinearKeys = 16;

}  // namespace

void TreeAssembler::open(bool object) {
  // frames_ only grows; a reused frame's lists were emptied by close but keep their capacity.
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& frame = frames_[depth_++];
  frame.isObject = object;
  frame.hasPendingKey = false;
}

const Document& TreeAssembler::close() {
  Frame& frame = frames_[--depth_];
  Document node;
  if (frame.isObject) {
    node = Document::object();
    auto& entries = static_cast<Document::object_t::Container&>(node.get_ref<Document::object_t&>());
    entries.reserve(frame.entries.size());
    for (auto& [key, item] : frame.entries) entries.emplace_back(std::move(key), std::move(item));
    frame.entries.clear();
    // Emptied only when used: clearing a large set costs its whole table every time.
    if (!frame.keys.empty()) frame.keys = {};
  } else {
    node = Document::array_t(std::make_move_iterator(frame.items.begin()), std::make_move_iterator(frame.items.end()));
    frame.items.clear();
  }
  return value(std::move(node));
}

bool TreeAssembler::key(std::string&& key) {
  Frame& frame = frames_[depth_ - 1];
  // When the 17th key arrives (16 entries held), the set is first filled with the earlier keys;
  // from then on it stays non-empty for this object.
  if (frame.entries.size() < kLinearKeys) {
    const bool seen = std::any_of(frame.entries.begin(), frame.entries.end(), [&](const auto& entry) { return entry.first == key; });
    if (seen) return false;
  } else {
    if (frame.keys.empty()) {
      for (const auto& entry : frame.entries) frame.keys.insert(entry.first);
    }
    if (!frame.keys.insert(key).second) return false;
  }
  frame.pendingKey = std::move(key);
  frame.hasPendingKey = true;
  return true;
}

const Document& TreeAssembler::value(Document&& value) {
  if (depth_ == 0) {
    root_ = std::move(value);
    return root_;
  }
  Frame& parent = frames_[depth_ - 1];
  if (!parent.isObject) {
    parent.items.push_back(std::move(value));
    return parent.items.back();
  }
  // The pending key is moved out, and clear() leaves the moved-from string empty for the next key.
  parent.entries.emplace_back(std::move(parent.pendingKey), std::move(value));
  parent.pendingKey.clear();
  parent.hasPendingKey = false;
  return parent.entries.back().second;
}

}  // namespace document
