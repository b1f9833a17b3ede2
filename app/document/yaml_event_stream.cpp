/*
 * Wraps a LibYAML parser that reads the caller's UTF-8 text one event at a time. next frees the
 * previous event before parsing another, so at most one is held, and counts events against
 * maxEvents_. Every parser failure goes through failWithParserError, which turns the parser's
 * error fields into ConfigFormatError, or std::bad_alloc for memory errors. The destructor frees
 * any held event, then the parser.
 */
#include "document/yaml_event_stream.h"

#include <cstdio>
#include <new>

#include "errors.h"

namespace document {

std::string placeOf(const yaml_mark_t& mark) {
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

YamlEventStream::YamlEventStream(std::string_view text, size_t maxEvents) : maxEvents_(maxEvents) {
  if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
  // The parser reads the caller's bytes in place; they outlive the stream.
  yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The encoding is fixed to UTF-8 rather than detected by LibYAML.
  yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
}

YamlEventStream::~YamlEventStream() {
  if (holdsEvent_) yaml_event_delete(&event_);
  yaml_parser_delete(&parser_);
}

const yaml_event_t& YamlEventStream::next() {
  if (holdsEvent_) {
    yaml_event_delete(&event_);
    holdsEvent_ = false;
  }
  // Counted before parsing, so event number maxEvents_ + 1 is never parsed.
  if (++events_ > maxEvents_) {
    throw ConfigFormatError("Invalid YAML: the text has more than " + std::to_string(maxEvents_) + " parts");
  }
  if (!yaml_parser_parse(&parser_, &event_)) failWithParserError();
  holdsEvent_ = true;
  return event_;
}

void YamlEventStream::failWithParserError() const {
  if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
  std::string reason = parser_.problem ? parser_.problem : "unreadable text";
  if (parser_.error == YAML_READER_ERROR) {
    // problem_value of -1 means no offending byte is known; otherwise it is shown in hex, for
    // example "0xFF at byte 12".
    if (parser_.problem_value != -1) {
      char byte[16];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(parser_.problem_value));
      reason += std::string(" (") + byte + " at byte " + std::to_string(parser_.problem_offset) + ")";
    } else {
      reason += " (at byte " + std::to_string(parser_.problem_offset) + ")";
    }
  } else {
    reason += placeOf(parser_.problem_mark);
    if (parser_.context) reason += std::string(" (") + parser_.context + placeOf(parser_.context_mark) + ")";
  }
  throw ConfigFormatError("Invalid YAML: " + reason);
}

}  // namespace document
