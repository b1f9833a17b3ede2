#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QStringMatcher>
#include <functional>
#include <optional>
#include <string_view>

// A case-folded line kept for substring searches. Most log lines fold to Latin-1 text: those are
// held as one byte per character, which halves their memory and the bytes a search walks; any
// other line is held as it is.
class FoldedText {
 public:
  FoldedText() = default;
  // `folded` is the line already case-folded.
  explicit FoldedText(const QString& folded);

  bool isLatin1() const { return latin1_; }
  std::string_view latin1() const { return {bytes_.constData(), static_cast<size_t>(bytes_.size())}; }
  QStringView wide() const {
    return {reinterpret_cast<const char16_t*>(bytes_.constData()), bytes_.size() / qsizetype{sizeof(char16_t)}};
  }

 private:
  // One byte array, not a byte array and a string: the merged log holds one of these per line and
  // moves them as lines come and go.
  QByteArray bytes_;  // Latin-1, or else the UTF-16 code units
  bool latin1_ = true;
};

// A case-folded search text, prepared once to be looked for in many lines.
class FoldedQuery {
 public:
  FoldedQuery() = default;
  explicit FoldedQuery(const QString& folded);
  // The searcher points into the query's own bytes, which a move keeps and a copy would not own.
  FoldedQuery(FoldedQuery&&) = default;
  FoldedQuery& operator=(FoldedQuery&&) = default;
  FoldedQuery(const FoldedQuery&) = delete;
  FoldedQuery& operator=(const FoldedQuery&) = delete;

  bool isEmpty() const { return wide_.isEmpty(); }
  bool isFoundIn(const FoldedText& text) const;

 private:
  QString wide_;
  QStringMatcher wideMatcher_;
  // The query as Latin-1, and a Boyer–Moore–Horspool searcher over it; none when the query holds
  // another character, which then no Latin-1 line can contain.
  QByteArray latin1_;
  std::optional<std::boyer_moore_horspool_searcher<std::string_view::const_iterator>> latin1Searcher_;
};
