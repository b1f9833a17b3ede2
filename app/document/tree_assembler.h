#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/document.h"

namespace document {

// Assembles a document from the parts a reader meets in order: a collection opens, keys and
// values arrive, the collection closes. Each open collection gathers its items in a growable list
// of its own and becomes a node of the tree only when it closes, in one allocation of its exact
// size; a growing ordered object would copy its finished values whenever it grows (its keys are
// const, so its entries cannot be moved), which makes large documents slow. Duplicate keys are
// found in linear time. Limits and error messages are the reader's.
class TreeAssembler {
 public:
  void openArray() { open(false); }
  void openObject() { open(true); }
  // Closes the innermost collection and places it; returns it where it now lives (valid until
  // the next part arrives).
  const Document& close();

  // Whether the next part is a key: the innermost open collection is an object that has no key
  // waiting for its value.
  bool awaitsKey() const { return depth_ > 0 && frames_[depth_ - 1].isObject && !frames_[depth_ - 1].hasPendingKey; }
  // Takes the next key of the innermost object; false when the object has it already.
  bool key(std::string&& key);
  // Places a value (a scalar, or a whole subtree) into the innermost open collection, or makes it
  // the document when none is open; returns it where it now lives (valid until the next part).
  const Document& value(Document&& value);

  // Open collections.
  int depth() const { return static_cast<int>(depth_); }
  // The document, once every collection is closed (null when no value came).
  Document take() { return std::move(root_); }

 private:
  // The lists of a closed collection keep their room for the next one at the same depth, so
  // that the many small collections of a document do not grow lists of their own each time.
  struct Frame {
    bool isObject = false;
    bool hasPendingKey = false;
    std::string pendingKey;
    Document::array_t items;
    std::vector<std::pair<std::string, Document>> entries;
    std::unordered_set<std::string> keys;  // filled only once the object is large
  };

  void open(bool object);

  std::vector<Frame> frames_;  // the first depth_ are open
  size_t depth_ = 0;
  Document root_;
};

}  // namespace document
