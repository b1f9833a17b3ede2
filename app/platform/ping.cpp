/*
 * Turns ping results into one line of text. A reply becomes "from <address> icmp_seq=<n>", with
 * ttl and time added only when they are known. A failure becomes the name of its kind, followed by
 * the detail after a colon when there is one.
 */
#include "platform/ping.h"

QString PingReply::toString() const {
  // One arg() call for both: a second call would also replace a "%2" that came in with `from`.
  QString text = QStringLiteral("from %1 icmp_seq=%2").arg(from, QString::number(sequence));
  if (ttl) text += QStringLiteral(" ttl=%1").arg(*ttl);
  if (timeMs) text += QStringLiteral(" time=%1ms").arg(*timeMs);
  return text;
}

QString PingFailure::toString() const {
  QString name;
  switch (kind) {
    case PingErrorKind::requestTimedOut: name = QStringLiteral("Request timed out"); break;
    case PingErrorKind::timeToLiveExpired: name = QStringLiteral("TTL expired in transit"); break;
    case PingErrorKind::destinationUnreachable: name = QStringLiteral("Destination unreachable"); break;
    case PingErrorKind::generalFailure: name = QStringLiteral("General failure"); break;
    case PingErrorKind::hostNotFound: name = QStringLiteral("Host not found"); break;
  }
  // A kind outside the five cases leaves name empty, so only the detail, if any, follows ": ".
  return detail.isEmpty() ? name : name + QStringLiteral(": ") + detail;
}
