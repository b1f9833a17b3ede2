/*
 * Builds the compact case-folded form of a log line and the prepared form of a search text, and
 * matches one against the other. A line whose characters all fit Latin-1 is stored as one byte
 * each; any other line is stored as its UTF-16 code units in the same byte array. A query prepares
 * a UTF-16 matcher and, when it fits Latin-1, a byte searcher. isFoundIn picks the path by the
 * line's form.
 */
#include "pages/logs/folded_text.h"

#include <algorithm>
#include <cstring>

namespace {

bool fitsLatin1(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}

}  // namespace

FoldedText::FoldedText(const QString& folded) {
  latin1_ = fitsLatin1(folded);
  if (latin1_) bytes_ = folded.toLatin1();
  else bytes_ = QByteArray(reinterpret_cast<const char*>(folded.utf16()), folded.size() * qsizetype{sizeof(char16_t)});
}

FoldedQuery::FoldedQuery(const QString& folded) : wide_(folded), wideMatcher_(folded) {
  if (!fitsLatin1(folded)) return;
  latin1_ = folded.toLatin1();
  const std::string_view pattern(latin1_.constData(), static_cast<size_t>(latin1_.size()));
  latin1Searcher_.emplace(pattern.begin(), pattern.end());
}

bool FoldedQuery::isFoundIn(const FoldedText& text) const {
  if (isEmpty()) return true;
  if (!text.isLatin1()) {
    // One character is found fastest by a plain scan; a longer query by the prepared matcher.
    if (wide_.size() == 1) return text.wide().contains(wide_.front());
    return wideMatcher_.indexIn(text.wide()) >= 0;
  }
  // The query holds a character above U+00FF, which no line stored as Latin-1 can contain.
  if (!latin1Searcher_) return false;
  const std::string_view line = text.latin1();
  if (latin1_.size() == 1) return std::memchr(line.data(), latin1_.front(), line.size()) != nullptr;
  return std::search(line.begin(), line.end(), *latin1Searcher_) != line.end();
}
