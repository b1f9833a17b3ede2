#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// What the harnesses share: how a broken property ends the run, and how one input is cut into
// pieces to be fed the way a socket delivers bytes.
namespace fuzz {

// Ends the run as a crash (libFuzzer saves the input) after saying which property broke.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "\n*** fuzz property broken: %s\n", what.c_str());
  std::abort();
}
[[noreturn]] inline void fail(const QString& what) {
  fail(what.toStdString());
}

inline void check(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

// A hash of the input (FNV-1a): the seed of its cuts, so that a saved input is cut the same way
// when it is run again.
inline uint32_t hashOf(const uint8_t* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// Piece lengths of 1 to maxPiece bytes, drawn from a seed.
class PieceLengths {
 public:
  PieceLengths(uint32_t seed, uint32_t maxPiece) : state_(seed * 2654435761u + 1u), maxPiece_(maxPiece) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return 1 + state_ % maxPiece_;
  }

 private:
  uint32_t state_;
  uint32_t maxPiece_;
};

// The input cut into pieces: of lengths drawn from its hash, or one byte each.
enum class Cuts { drawn, singleBytes };
inline QList<QByteArray> piecesOf(const QByteArray& bytes, Cuts cuts, uint32_t maxPiece = 48) {
  PieceLengths lengths(hashOf(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())),
                       maxPiece);
  QList<QByteArray> pieces;
  for (qsizetype at = 0; at < bytes.size();) {
    const qsizetype length = cuts == Cuts::singleBytes ? 1 : lengths.next();
    pieces.append(bytes.mid(at, length));
    at += length;
  }
  return pieces;
}

}  // namespace fuzz
