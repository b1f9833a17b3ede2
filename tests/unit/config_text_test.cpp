// Reading configuration text: YAML typing by the core schema, JSON input, and hostile input.
#include <gtest/gtest.h>

#include "document/config_text.h"
#include "errors.h"

using document::parseConfigText;

TEST(ConfigText, TypesPlainScalarsByTheCoreSchema) {
  // Unquoted scalars are typed by pattern, while quoted and block scalars always stay text.
  const Document doc = parseConfigText(
      "int: 42\nneg: -7\noctal: 0o17\nhex: 0x1F\nleading_zero: 017\nbig: 18446744073709551615\n"
      "real: 1.5\nexp: 1e3\ndot: .5\n"
      "t: true\nT: True\nf: FALSE\nyes: yes\noff: off\n"
      "n1: null\nn2: ~\nn3:\n"
      "quoted_int: \"42\"\nsingle_bool: 'true'\nblock: |\n  line\n"
      "ip: 10.0.0.1\nversion: 1.2.3\nport_text: \"4242\"\n");
  EXPECT_EQ(doc["int"], 42);
  EXPECT_EQ(doc["neg"], -7);
  EXPECT_EQ(doc["octal"], 15);
  EXPECT_EQ(doc["hex"], 31);
  EXPECT_EQ(doc["leading_zero"], 17);  // decimal in YAML 1.2, not octal
  // The largest unsigned 64-bit value is still accepted; one more digit is refused below as out of
  // range.
  EXPECT_EQ(doc["big"].get<uint64_t>(), 18446744073709551615ULL);
  EXPECT_DOUBLE_EQ(doc["real"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(doc["exp"].get<double>(), 1000.0);
  EXPECT_DOUBLE_EQ(doc["dot"].get<double>(), 0.5);
  EXPECT_EQ(doc["t"], true);
  EXPECT_EQ(doc["T"], true);
  EXPECT_EQ(doc["f"], false);
  EXPECT_EQ(doc["yes"], "yes");  // YAML 1.1 booleans stay text
  EXPECT_EQ(doc["off"], "off");
  EXPECT_TRUE(doc["n1"].is_null());
  EXPECT_TRUE(doc["n2"].is_null());
  // A key with nothing after it reads as null, the same as null and ~.
  EXPECT_TRUE(doc["n3"].is_null());
  EXPECT_EQ(doc["quoted_int"], "42");
  EXPECT_EQ(doc["single_bool"], "true");
  // A literal block scalar keeps its final line feed.
  EXPECT_EQ(doc["block"], "line\n");
  // Dotted numbers match neither the integer nor the float pattern, so they stay text.
  EXPECT_EQ(doc["ip"], "10.0.0.1");
  EXPECT_EQ(doc["version"], "1.2.3");
  EXPECT_EQ(doc["port_text"], "4242");
}

TEST(ConfigText, KeepsKeyOrderAndReadsJson) {
  const Document yaml = parseConfigText("zeta: 1\nalpha:\n  b: 2\n  a: [1, x]\n");
  // The dump shows keys in input order, so the document keeps insertion order rather than sorting
  // keys.
  EXPECT_EQ(yaml.dump(), R"({"zeta":1,"alpha":{"b":2,"a":[1,"x"]}})");

  // An escaped surrogate pair is valid JSON that the YAML reader alone would refuse.
  const Document json = parseConfigText(R"({"z":1,"emoji":"\ud83d\ude00","a":{"n":null}})");
  // The escaped pair is joined into one four-byte UTF-8 sequence in the stored text.
  EXPECT_EQ(json.dump(), "{\"z\":1,\"emoji\":\"\xF0\x9F\x98\x80\",\"a\":{\"n\":null}}");

  // A YAML flow mapping that is not JSON is still read as YAML.
  EXPECT_EQ(parseConfigText("{a: 1, b: [x]}").dump(), R"({"a":1,"b":["x"]})");
}

TEST(ConfigText, EmptyDocumentsGiveNull) {
  // Empty text and a comment-only document give null rather than an error or an empty mapping.
  EXPECT_TRUE(parseConfigText("").is_null());
  EXPECT_TRUE(parseConfigText("# only a comment\n").is_null());
}

// name labels the trace, text is fed to the reader, and expectedInMessage must appear somewhere in
// the error message.
struct HostileCase {
  const char* name;
  std::string text;
  const char* expectedInMessage;
};

std::string nested(int depth) {
  std::string text;
  // Each level is indented two spaces deeper, ending in a leaf mapping. nested(2) is "k0:\n  k1:\n
  // leaf: 1\n", three mappings deep, so nested(70) has 71 levels.
  for (int i = 0; i < depth; ++i) text += std::string(static_cast<size_t>(i) * 2, ' ') + "k" + std::to_string(i) + ":\n";
  return text + std::string(static_cast<size_t>(depth) * 2, ' ') + "leaf: 1\n";
}

std::string aliasBomb() {
  // The first anchor holds nine strings.
  std::string text = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  const char* names = "abcdefghi";
  // Each of b to i lists nine aliases of the one before. So i stands for 9^9 = 387,420,489
  // strings, while the text stays a few hundred bytes.
  for (int i = 1; i < 9; ++i) {
    std::string prev(1, names[i - 1]);
    text += std::string(1, names[i]) + ": &" + names[i] + " [*" + prev + ",*" + prev + ",*" + prev + ",*" + prev + ",*" +
            prev + ",*" + prev + ",*" + prev + ",*" + prev + ",*" + prev + "]\n";
  }
  return text;
}

TEST(ConfigText, RejectsHostileInputWithAClearMessage) {
  const std::vector<HostileCase> cases = {
      {"syntax error", "a: [1, 2\nb: 3\n", "Invalid YAML: "},
      {"unclosed quote at the end", "a: 1\nb: \"open\n", "Invalid YAML: "},
      {"two documents", "a: 1\n---\nb: 2\n", "more than one document"},
      {"a stray comma", ",", "Invalid YAML: "},
      {"a comma in an open flow sequence", "[\n,", "Invalid YAML: "},
      {"a comma after a document", "a: 1\n,\n", "Invalid YAML: "},
      {"a lone surrogate escape", "a: \"\\ud800\"\n", "Invalid YAML: "},
      {"integer key", "1: x\n", "not text"},
      {"null key", "null: x\n", "not text"},
      {"sequence key", "? [a]\n: x\n", "not text"},
      {"bool key", "true: x\n", "not text"},
      {"duplicate key", "a: 1\nb: 2\na: 3\n", "duplicate key \"a\""},
      {"duplicate JSON key", R"({"a":1,"a":2})", "duplicate key \"a\""},
      {"infinity", "a: .inf\n", "infinite or NaN"},
      {"NaN", "a: .nan\n", "infinite or NaN"},
      {"integer beyond 64 bits", "a: 123456789012345678901234567890\n", "out of range"},
      {"negative beyond 64 bits", "a: -9223372036854775809\n", "out of range"},
      {"real beyond double", "a: 1e400\n", "out of range"},
      {"JSON real beyond double", R"({"a":1e400})", "out of range"},
      {"invalid UTF-8", "a: \xC3\x28\n", "UTF-8"},
      {"deep YAML nesting", nested(70), "nesting deeper than 64"},
      {"deep JSON nesting", std::string(100, '[') + std::string(100, ']'), "Invalid YAML"},
      {"very deep flow nesting", std::string(5000, '[') + std::string(5000, ']'), "Invalid YAML"},
      {"alias bomb", aliasBomb(), "expands to more than"},
      {"recursive alias", "a: &a [*a]\n", "Invalid YAML"},
      {"unknown alias", "a: *nowhere\n", "*nowhere"},
      {"alias to a number as a key", "a: &n 1\n*n : x\n", "not text"},
      {"oversized text", std::string(document::kMaxTextBytes + 1, 'a'), "larger than"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Each case must throw ConfigFormatError. Returning normally records "accepted"; any other
      // exception type escapes and fails the test.
      parseConfigText(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigFormatError& e) {
      // Only a substring is required, so the message may carry more detail around it.
      EXPECT_NE(std::string(e.what()).find(c.expectedInMessage), std::string::npos) << e.what();
    }
  }
}

TEST(ConfigText, ReadsALargeFlatMappingQuickly) {
  // Built with a per-key search this would take minutes; the limit is the test's own time-out.
  std::string yaml;
  std::string json = "{";
  // 100,000 distinct keys, each checked against the others for duplicates.
  for (int i = 0; i < 100'000; ++i) {
    yaml += "key" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    // The first key gets no leading comma, so the JSON stays valid.
    json += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
  }
  json += "}";
  // Both the YAML path and the JSON reader are timed.
  EXPECT_EQ(parseConfigText(yaml).size(), 100'000u);
  EXPECT_EQ(document::parseJson(json).size(), 100'000u);
}

TEST(ConfigText, ReadsEscapesAsTheCharactersTheyName) {
  // \N and \_ name U+0085 and U+00A0: stored as the UTF-8 of those characters, not as bare bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: \"\\N\"\n", "\xC2\x85"},
      {"a: \"\\_\"\n", "\xC2\xA0"},
      {"a: \"\\x85\\xA0\"\n", "\xC2\x85\xC2\xA0"},
      {"a: \"\\u00e9\\U0001F600\"\n", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"a: \"tab\\there\\0\"\n", std::string("tab\there\0", 9)},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const Document doc = parseConfigText(text);
    EXPECT_EQ(doc["a"], expected);
    // Each value must read back unchanged from its stored compact JSON.
    EXPECT_EQ(document::parseJson(document::toCompactJson(doc)), doc);
  }
}

// "levels" nested collections, in the styles that take different paths through the readers.
std::vector<std::pair<std::string, std::string>> nestingStyles(int levels) {
  std::string block;  // block mappings, the innermost holding a scalar
  // levels nested block mappings. For 3 this gives "k:\n  k:\n    k: 1\n", which is three
  // mappings.
  for (int i = 0; i < levels; ++i) block += std::string(static_cast<size_t>(i) * 2, ' ') + "k:" + (i + 1 < levels ? "\n" : " 1\n");
  // A top-level mapping plus levels-1 sequences gives levels collections.
  const std::string flow = "a: " + std::string(static_cast<size_t>(levels) - 1, '[') + std::string(static_cast<size_t>(levels) - 1, ']');
  // JSON reaches the same depth with levels arrays alone.
  const std::string json = std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
  // The anchored node sits at the top level; its alias repeats it one level deeper.
  const std::string alias = "a: &a " + std::string(static_cast<size_t>(levels) - 2, '[') +
                            std::string(static_cast<size_t>(levels) - 2, ']') + "\nb: [*a]\n";
  return {{"block", block}, {"flow", flow}, {"JSON", json}, {"alias", alias}};
}

TEST(ConfigText, NestsAsDeepAsTheJsonReaderReadsBack) {
  // Whatever is accepted here must read back from its stored JSON: 64 levels for both readers.
  for (const auto& [style, text] : nestingStyles(document::kMaxDepth)) {
    SCOPED_TRACE(style);
    const Document doc = parseConfigText(text);
    EXPECT_EQ(document::parseJson(document::toCompactJson(doc)), doc);
  }
  // One level more in any style must be refused with the same depth message.
  for (const auto& [style, text] : nestingStyles(document::kMaxDepth + 1)) {
    SCOPED_TRACE(style);
    try {
      parseConfigText(text);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 64 levels"), std::string::npos) << e.what();
    }
  }
}
