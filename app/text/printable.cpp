#include "text/printable.h"

namespace text {
namespace {

bool isControl(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString replaceControls(const QString& text, bool keepNewlines) {
  QString out = text;
  for (QChar& c : out) {
    if (isControl(c.unicode()) && !(keepNewlines && c == u'\n')) c = u'?';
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

}  // namespace text
