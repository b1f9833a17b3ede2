#include "text/printable.h"

#include <algorithm>

namespace text {
namespace {

bool isControl(char16_t c) {
  // C0 below U+0020, DEL and C1 up to U+009F, tab and newline included.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Unicode's Bidi_Control characters: each changes the order in which the text around it is drawn.
bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString replaceControls(const QString& text, bool keepNewlines) {
  QString out = text;
  for (QChar& c : out) {
    if (isControl(c.unicode()) && !(keepNewlines && c == u'\n')) c = u'?';
  }
  return out;
}

QString escapeControls(const QString& text, bool keepNewlines) {
  const auto hidden = [keepNewlines](QChar c) {
    return (isControl(c.unicode()) && !(keepNewlines && c == u'\n')) || isBidiControl(c.unicode());
  };
  // With nothing to escape, the input itself is returned, sharing its data.
  if (std::none_of(text.begin(), text.end(), hidden)) return text;
  QString out;
  out.reserve(text.size() + 16);
  for (const QChar c : text) {
    if (hidden(c)) out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
    else out += c;
  }
  return out;
}

}  // namespace

QString printableLine(const QString& text) {
  return replaceControls(text, false);
}

QString printableText(const QString& text) {
  return replaceControls(text, true);
}

QString shownLine(const QString& text) {
  return escapeControls(text, false);
}

QString shownText(const QString& text) {
  return escapeControls(text, true);
}

}  // namespace text
