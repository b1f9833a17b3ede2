/*
 * Types plain YAML scalars by the core schema and checks them against explicit core tags.
 * resolvePlainScalar tries null, booleans, decimal integers, 0o and 0x integers and floats in that
 * order, and keeps anything else as text. Numbers are read with std::from_chars, which must
 * consume the whole text, and a number a Document cannot hold raises ScalarRangeError.
 * matchesCoreTag is applied after resolution, to the typed value.
 */
#include "document/scalar_schema.h"

#include <charconv>
#include <cmath>

namespace document {
namespace {

// Empty input counts as no digits, so "-", "0x" or "0o" alone never pass as a number.
bool isDigits(std::string_view s, bool (*accept)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!accept(c)) return false;
  }
  return true;
}

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[noreturn]] void outOfRange(const std::string& text) {
  throw ScalarRangeError("the number " + text + " is out of range");
}

// from_chars reports out of range past 2^64-1: 0xFFFFFFFFFFFFFFFF fits, 0x10000000000000000
// throws.
Document unsignedIn(std::string_view digits, int base, const std::string& text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) outOfRange(text);
  return value;
}

Document decimalInteger(const std::string& text) {
  int64_t value = 0;
  std::string_view digits = text;
  // from_chars takes a '-' but not a '+', so the plus sign is dropped here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size()) return value;
  // 9223372036854775808 overflows int64 but fits uint64 and is stored unsigned;
  // -9223372036854775809 has no unsigned form and throws.
  if (text.front() != '-') return unsignedIn(digits, 10, text);  // fits only as unsigned
  outOfRange(text);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(std::string_view s) {
  size_t i = 0;
  // Counts the decimal digits from a position without moving i.
  auto digitsFrom = [&](size_t from) {
    size_t j = from;
    while (j < s.size() && isDecimal(s[j])) ++j;
    return j - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    const size_t n = digitsFrom(i + 1);
    if (n == 0) return false;
    i += 1 + n;
  } else {
    const size_t n = digitsFrom(i);
    if (n == 0) return false;
    i += n;
    // A trailing dot is accepted: "1." is a float, while "." alone fails for want of digits.
    if (i < s.size() && s[i] == '.') i += 1 + digitsFrom(i + 1);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t n = digitsFrom(i);
    if (n == 0) return false;
    i += n;
  }
  return i == s.size();
}

bool isSpecialFloat(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return s == ".inf" || s == ".Inf" || s == ".INF" || s == ".nan" || s == ".NaN" || s == ".NAN";
}

}  // namespace

Document resolvePlainScalar(std::string text) {
  // Null, booleans and numbers all begin with one of these; most text does not.
  if (!text.empty() && std::string_view("~nNtTfF+-.0123456789").find(text.front()) == std::string_view::npos) return text;
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;

  std::string_view s = text;
  std::string_view unsignedPart = s;
  if (s.front() == '-' || s.front() == '+') unsignedPart.remove_prefix(1);
  // "-12" and "+7" are decimal; "-0x1" is neither decimal nor prefixed and, failing the float
  // pattern too, stays text.
  if (isDigits(unsignedPart, isDecimal)) return decimalInteger(text);
  // Octal and hex take no sign and are always stored unsigned.
  if (s.size() > 2 && s.substr(0, 2) == "0o" && isDigits(s.substr(2), isOctal)) return unsignedIn(s.substr(2), 8, text);
  if (s.size() > 2 && s.substr(0, 2) == "0x" && isDigits(s.substr(2), isHex)) return unsignedIn(s.substr(2), 16, text);
  if (isCoreFloat(s)) {
    double value = 0;
    // The '+' is removed for the same reason as in decimalInteger.
    std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "1e400" leaves from_chars out of range and throws.
    if (ec != std::errc() || !std::isfinite(value)) outOfRange(text);
    return value;
  }
  // .inf and .nan are recognised as numbers but cannot be held, so they are refused rather than
  // kept as text.
  if (isSpecialFloat(s)) throw ScalarRangeError("infinite or NaN numbers cannot be stored: " + text);
  return text;
}

bool matchesCoreTag(const std::string& tag, const Document& value) {
  if (tag == "tag:yaml.org,2002:null") return value.is_null();
  if (tag == "tag:yaml.org,2002:bool") return value.is_boolean();
  if (tag == "tag:yaml.org,2002:int") return value.is_number_integer();
  // Any number fits the float tag, so "!!float 3", resolved as an integer, is accepted.
  if (tag == "tag:yaml.org,2002:float") return value.is_number();
  return true;  // map, seq and tags of other kinds do not constrain a scalar
}

}  // namespace document
