/*
 * Decodes the bytes of a configuration file into a QString. detect picks the encoding from a byte
 * order mark or from the zero bytes of an ASCII first character, decodeConfigBytes strips the mark
 * and hands the body to the decoder for that encoding, and any decoder's refusal becomes a
 * std::runtime_error naming the encoding. UTF-16 and UTF-32 are decoded by hand, unit by unit
 * through unitAt; UTF-8 goes through QStringDecoder.
 */
#include "document/text_encoding.h"

#include <QStringDecoder>
#include <optional>
#include <stdexcept>

namespace document {
namespace {

enum class Encoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// name appears in the error message; markBytes is how many leading bytes are dropped before
// decoding.
struct Detected {
  Encoding encoding;
  const char* name;
  qsizetype markBytes;
};

// Bytes shorter than the prefix never match.
bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> prefix) {
  if (bytes.size() < static_cast<qsizetype>(prefix.size())) return false;
  qsizetype i = 0;
  for (const unsigned char b : prefix) {
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  }
  return true;
}

// A position past the end counts as neither zero nor non-zero, so a one-byte text "a" matches no
// pattern and is read as UTF-8.
bool zeroAt(const QByteArray& bytes, qsizetype k) {
  return k < bytes.size() && bytes[k] == '\0';
}
bool nonZeroAt(const QByteArray& bytes, qsizetype k) {
  return k < bytes.size() && bytes[k] != '\0';
}

// YAML 1.2, section 5.2: the marks first (UTF-32 before UTF-16, whose little-endian mark begins
// the UTF-32 one), then the zero-byte patterns of an ASCII first character.
Detected detect(const QByteArray& b) {
  if (startsWith(b, {0x00, 0x00, 0xFE, 0xFF})) return {Encoding::Utf32BE, "UTF-32BE", 4};
  if (startsWith(b, {0xFF, 0xFE, 0x00, 0x00})) return {Encoding::Utf32LE, "UTF-32LE", 4};
  if (startsWith(b, {0xFE, 0xFF})) return {Encoding::Utf16BE, "UTF-16BE", 2};
  if (startsWith(b, {0xFF, 0xFE})) return {Encoding::Utf16LE, "UTF-16LE", 2};
  if (startsWith(b, {0xEF, 0xBB, 0xBF})) return {Encoding::Utf8, "UTF-8", 3};
  // "00 00 00 41" is 'A' in UTF-32BE; these four-byte checks come first because "41 00 00 00"
  // would also match the UTF-16LE test.
  if (zeroAt(b, 0) && zeroAt(b, 1) && zeroAt(b, 2) && nonZeroAt(b, 3)) return {Encoding::Utf32BE, "UTF-32BE", 0};
  if (nonZeroAt(b, 0) && zeroAt(b, 1) && zeroAt(b, 2) && zeroAt(b, 3)) return {Encoding::Utf32LE, "UTF-32LE", 0};
  if (zeroAt(b, 0) && nonZeroAt(b, 1)) return {Encoding::Utf16BE, "UTF-16BE", 0};
  if (nonZeroAt(b, 0) && zeroAt(b, 1)) return {Encoding::Utf16LE, "UTF-16LE", 0};
  return {Encoding::Utf8, "UTF-8", 0};
}

// The code unit of `width` bytes at offset i.
char32_t unitAt(const QByteArray& bytes, qsizetype i, int width, bool bigEndian) {
  char32_t unit = 0;
  for (int k = 0; k < width; ++k) {
    // For little-endian, bytes are taken from the far end: "41 00" read with width 2 gives 0x0041.
    const auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? k : width - 1 - k)]);
    unit = (unit << 8) | byte;
  }
  return unit;
}

// Qt's own UTF-16 and UTF-32 decoders pass lone surrogates and a cut-off last unit through
// silently; these refuse them.
std::optional<QString> decodeUtf16(const QByteArray& bytes, bool bigEndian) {
  // An odd byte count means the last unit is cut off.
  if (bytes.size() % 2 != 0) return std::nullopt;
  QString text;
  text.reserve(bytes.size() / 2);
  for (qsizetype i = 0; i < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(unitAt(bytes, i, 2, bigEndian));
    if (QChar::isHighSurrogate(unit)) {
      // A high surrogate in the last unit has no partner to pair with.
      if (i + 2 >= bytes.size()) return std::nullopt;
      const auto low = static_cast<char16_t>(unitAt(bytes, i + 2, 2, bigEndian));
      if (!QChar::isLowSurrogate(low)) return std::nullopt;
      text.append(QChar(unit)).append(QChar(low));
      // Steps past the low surrogate consumed here.
      i += 2;
    } else if (QChar::isLowSurrogate(unit)) {
      return std::nullopt;
    } else {
      text.append(QChar(unit));
    }
  }
  return text;
}

std::optional<QString> decodeUtf32(const QByteArray& bytes, bool bigEndian) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  QString text;
  text.reserve(bytes.size() / 4);
  for (qsizetype i = 0; i < bytes.size(); i += 4) {
    const char32_t cp = unitAt(bytes, i, 4, bigEndian);
    // 0x110000 and 0xD800 are refused, as in the UTF-8 check.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    const char32_t one[1] = {cp};
    text.append(QString::fromUcs4(one, 1));
  }
  return text;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  // Stateless: the whole body is decoded in one call, and hasError then flags any invalid sequence
  // in it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

QString decodeConfigBytes(const QByteArray& bytes) {
  const Detected found = detect(bytes);
  // With no mark, mid(0) keeps every byte.
  const QByteArray body = bytes.mid(found.markBytes);
  std::optional<QString> text;
  switch (found.encoding) {
    case Encoding::Utf8: text = decodeUtf8(body); break;
    case Encoding::Utf16LE: text = decodeUtf16(body, false); break;
    case Encoding::Utf16BE: text = decodeUtf16(body, true); break;
    case Encoding::Utf32LE: text = decodeUtf32(body, false); break;
    case Encoding::Utf32BE: text = decodeUtf32(body, true); break;
  }
  if (!text) throw std::runtime_error(std::string("the text is not valid ") + found.name);
  return *text;
}

}  // namespace document
