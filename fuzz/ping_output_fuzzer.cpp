// The reader of ping's output: any line, from either stream, gives at most one well-formed item.
#include <QString>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/linux/iputils_output.h"

namespace {

void checkItem(const PingItem& item, const QString& line) {
  // Counts which of reply, failure and summary are present; a well-formed item has exactly one.
  const int set = int(item.reply.has_value()) + int(item.failure.has_value()) + int(item.summary.has_value());
  fuzz::check(set == 1, "an item with " + std::to_string(set) + " parts set");
  if (item.reply) {
    const PingReply& reply = *item.reply;
    // The sender must be non-empty and hold no colon or space, so no trailing colon or second word
    // is taken into the address.
    fuzz::check(!reply.from.isEmpty() && !reply.from.contains(':') && !reply.from.contains(' '),
                "a reply from \"" + reply.from.toStdString() + "\"");
    fuzz::check(reply.sequence >= 0, "a negative sequence number");
    fuzz::check(!reply.ttl || *reply.ttl >= 0, "a negative TTL");
    // A present time must be at least 1 ms, the same floor checked for wholeMilliseconds below.
    fuzz::check(!reply.timeMs || *reply.timeMs >= 1, "a reply time under 1 ms");
    fuzz::check(reply.toString().startsWith(QStringLiteral("from ") + reply.from), "the reply's text form");
  }
  if (item.failure) {
    fuzz::check(!item.failure->toString().isEmpty(), "a failure without text");
    // The failure's detail must be found in the line it was read from.
    fuzz::check(line.contains(item.failure->detail), "a failure whose detail is not from its line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // Every line goes through all the readers, since either stream's reader may meet any line; one
  // line can give items from several.
  for (const QString& line : text.split('\n')) {
    if (const auto item = iputils_output::parseOutputLine(line)) checkItem(*item, line);
    if (const auto item = iputils_output::parseErrorLine(line)) checkItem(*item, line);
    if (const auto summary = iputils_output::parseStatisticsLine(line)) {
      // Absent counts read as 0, so only a present negative count fails.
      fuzz::check(summary->transmitted.value_or(0) >= 0 && summary->received.value_or(0) >= 0, "negative counts");
    }
    if (const auto ms = iputils_output::wholeMilliseconds(line)) fuzz::check(*ms >= 1, "a time under 1 ms");
  }
  return 0;
}
