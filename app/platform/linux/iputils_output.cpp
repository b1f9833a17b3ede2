/*
 * Turns single lines of iputils ping output into the app's ping items. Regular expressions, each
 * compiled once in a function-local static, sort a standard-output line into a reply, an ICMP
 * error or an unanswered request, or pick out the statistics counts. Standard-error lines that
 * start with "ping: " become host-not-found or general failures. Reply times are turned into whole
 * milliseconds.
 */
#include "platform/linux/iputils_output.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace iputils_output {
namespace {

const QRegularExpression& replyPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^\d+ bytes from ([^:\s]+): icmp_seq=(\d+)(?: ttl=(\d+))?(?: time=(\d+(?:\.\d+)?) ms)?(.*)$)"));
  return pattern;
}

const QRegularExpression& icmpErrorPattern() {
  // The lazy sender match and the optional parenthesised part keep group 1 to the address alone.
  // Group 3 is the error text that kindOfIcmpError sorts.
  static const QRegularExpression pattern(QStringLiteral(R"(^From (\S+?)(?: \(\S+\))? icmp_seq=(\d+) (.+)$)"));
  return pattern;
}

const QRegularExpression& noAnswerPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^no answer yet for icmp_seq=(\d+)$)"));
  return pattern;
}

const QRegularExpression& statisticsPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(\d+) packets transmitted, (\d+) received)"));
  return pattern;
}

// What the resolver says when a name has no IPv4 address.
const QStringList& hostNotFoundReasons() {
  static const QStringList reasons = {
      QStringLiteral("Name or service not known"),
      QStringLiteral("Temporary failure in name resolution"),
      QStringLiteral("No address associated with hostname"),
      QStringLiteral("Address family for hostname not supported"),
  };
  return reasons;
}

// The checks ignore case and run in this order. A message naming neither an expired time to live,
// an unreachable destination nor a prohibition counts as a general failure.
PingErrorKind kindOfIcmpError(const QString& message) {
  if (message.contains(QStringLiteral("Time to live exceeded"), Qt::CaseInsensitive)) {
    return PingErrorKind::timeToLiveExpired;
  }
  if (message.contains(QStringLiteral("Unreachable"), Qt::CaseInsensitive) ||
      message.contains(QStringLiteral("prohibited"), Qt::CaseInsensitive)) {
    return PingErrorKind::destinationUnreachable;
  }
  return PingErrorKind::generalFailure;
}

}  // namespace

std::optional<int> wholeMilliseconds(const QString& printed) {
  bool ok = false;
  const double value = printed.toDouble(&ok);
  // Rejects text that is no number, non-finite values, negatives and values above 1e9, which keeps
  // the cast to int in range. For example, "12.7" gives 12 and "0.045" gives 0, raised to 1.
  if (!ok || !std::isfinite(value) || value < 0 || value > 1e9) return std::nullopt;
  return std::max(1, static_cast<int>(value));
}

std::optional<PingItem> parseOutputLine(const QString& line) {
  if (const auto reply = replyPattern().match(line); reply.hasMatch()) {
    // A duplicate answers a request that was already answered: it is no reply of its own.
    if (reply.captured(5).contains(QStringLiteral("(DUP!)"))) return std::nullopt;
    PingReply item;
    item.from = reply.captured(1);
    item.sequence = reply.captured(2).toInt();
    // An optional group that did not match leaves ttl or timeMs unset rather than zero.
    if (reply.hasCaptured(3)) item.ttl = reply.captured(3).toInt();
    if (reply.hasCaptured(4)) item.timeMs = wholeMilliseconds(reply.captured(4));
    return PingItem::ofReply(std::move(item));
  }
  if (const auto error = icmpErrorPattern().match(line); error.hasMatch()) {
    return PingItem::ofFailure({kindOfIcmpError(error.captured(3)), line});
  }
  if (noAnswerPattern().match(line).hasMatch()) {
    return PingItem::ofFailure({PingErrorKind::requestTimedOut, line});
  }
  return std::nullopt;
}

std::optional<PingSummary> parseStatisticsLine(const QString& line) {
  const auto match = statisticsPattern().match(line);
  if (!match.hasMatch()) return std::nullopt;
  return PingSummary{match.captured(1).toInt(), match.captured(2).toInt()};
}

std::optional<PingItem> parseErrorLine(const QString& line) {
  if (!line.startsWith(QStringLiteral("ping: "))) return std::nullopt;
  const QString message = line.mid(6);
  // The message has the "ping: " prefix removed. For example, "ping: h: Name or service not known"
  // leaves "h: Name or service not known", which ends with ": " plus a listed reason, so it is
  // host not found.
  const bool notFound =
      message.startsWith(QStringLiteral("unknown host")) ||
      std::any_of(hostNotFoundReasons().begin(), hostNotFoundReasons().end(),
                  [&](const QString& reason) { return message.endsWith(QStringLiteral(": ") + reason); });
  return PingItem::ofFailure({notFound ? PingErrorKind::hostNotFound : PingErrorKind::generalFailure, message});
}

}  // namespace iputils_output
