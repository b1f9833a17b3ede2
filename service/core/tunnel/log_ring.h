#pragma once

#include <QByteArray>
#include <deque>
#include <vector>

// The tunnel's recent output as whole lines, bounded in lines and bytes: the oldest lines go
// first. Bytes arrive in pieces of any size; a line is kept once its end arrives (or when it
// grows past the line limit, cut there).
class LogRing {
 public:
  struct Limits {
    qsizetype maxLines = 2000;
    qsizetype maxBytes = 1024 * 1024;
    qsizetype maxLineBytes = 8 * 1024;
  };

  explicit LogRing(Limits limits) : limits_(limits) {}

  // Output of the tunnel process as it arrives; gives the lines it completed.
  std::vector<QByteArray> appendOutput(const QByteArray& bytes);
  // A whole line of the service's own (no line end).
  void appendLine(QByteArray line);
  // Ends a partial line (the process ended without a final line end).
  void flushPartial();

  // Shortens a long log before a new tunnel starts, so that clients that remember a line count
  // see the log shrink and read it again from its start, instead of looking past the end of a
  // log that stays at its cap: above half the line cap, only the last quarter is kept.
  void compactForNewTunnel();

  // All lines joined by "\n".
  QByteArray text() const;
  qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }
  qsizetype byteCount() const { return bytes_; }
  const Limits& limits() const { return limits_; }

 private:
  void push(QByteArray line);
  void dropOldest();

  Limits limits_;
  std::deque<QByteArray> lines_;
  qsizetype bytes_ = 0;
  QByteArray partial_;
};
