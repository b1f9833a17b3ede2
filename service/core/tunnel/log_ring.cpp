/*
 * Stores arriving bytes as lines in a deque kept within line, byte and per-line limits. partial_
 * holds an unfinished line between calls. Every stored line passes through push, which cuts it to
 * maxLineBytes and evicts the oldest lines. bytes_ stays equal to the total size of lines_.
 */
#include "tunnel/log_ring.h"

std::vector<QByteArray> LogRing::appendOutput(const QByteArray& bytes) {
  std::vector<QByteArray> completed;
  partial_.append(bytes);
  qsizetype start = 0;
  while (true) {
    const qsizetype end = partial_.indexOf('\n', start);
    if (end < 0) break;
    QByteArray line = partial_.mid(start, end - start);
    // A trailing carriage return is dropped, so CRLF output gives the same lines as LF.
    if (line.endsWith('\r')) line.chop(1);
    completed.push_back(line);
    push(std::move(line));
    start = end + 1;
  }
  partial_.remove(0, start);
  // An unfinished line longer than the limit is stored in slices. With a limit of 8192, 20000
  // pending bytes give two stored slices of 8192, and 3616 bytes stay partial.
  while (partial_.size() > limits_.maxLineBytes) {
    completed.push_back(partial_.left(limits_.maxLineBytes));
    push(completed.back());
    partial_.remove(0, limits_.maxLineBytes);
  }
  return completed;
}

void LogRing::appendLine(QByteArray line) {
  flushPartial();
  line.replace('\n', ' ');
  push(std::move(line));
}

void LogRing::flushPartial() {
  if (partial_.isEmpty()) return;
  push(std::move(partial_));
  partial_.clear();
}

void LogRing::compactForNewTunnel() {
  // With maxLines 2000, a log of 1000 lines or fewer is left as it is. A log of 1500 lines is cut
  // to its newest 500.
  if (lineCount() <= limits_.maxLines / 2) return;
  while (lineCount() > limits_.maxLines / 4) dropOldest();
}

QByteArray LogRing::text() const {
  QByteArray out;
  out.reserve(bytes_ + lineCount());
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (it != lines_.begin()) out += '\n';
    out += *it;
  }
  return out;
}

void LogRing::push(QByteArray line) {
  if (line.size() > limits_.maxLineBytes) line.truncate(limits_.maxLineBytes);
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  while (!lines_.empty() && (lineCount() > limits_.maxLines || bytes_ > limits_.maxBytes)) dropOldest();
}

void LogRing::dropOldest() {
  bytes_ -= lines_.front().size();
  lines_.pop_front();
}
