#pragma once

#include <yaml.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace document {

// LibYAML's event parser over UTF-8 text, one event at a time. The parser never builds a tree:
// what the events make is up to the caller. Throws ConfigFormatError ("Invalid YAML: " and
// LibYAML's reason with its place) on a syntax error, and once more than `maxEvents` events have
// been read, so that no input keeps the reader busy for long.
class YamlEventStream {
 public:
  YamlEventStream(std::string_view text, size_t maxEvents);
  ~YamlEventStream();
  YamlEventStream(const YamlEventStream&) = delete;
  YamlEventStream& operator=(const YamlEventStream&) = delete;

  // The next event; valid until the next call.
  const yaml_event_t& next();

 private:
  [[noreturn]] void failWithParserError() const;

  yaml_parser_t parser_;
  yaml_event_t event_;
  bool holdsEvent_ = false;
  size_t events_ = 0;
  size_t maxEvents_;
};

// " at line L, column C" for a place in the text (LibYAML counts both from 0).
std::string placeOf(const yaml_mark_t& mark);

}  // namespace document
