// Reading iputils' ping output line by line.
#include <gtest/gtest.h>

#include "platform/linux/iputils_output.h"
#include "support/qt_printing.h"

namespace {

// A compact description of what a line stands for.
std::string describe(const std::optional<PingItem>& item) {
  // Lines the parser drops, such as the header, the statistics, a blank line or a duplicate reply,
  // give no item and print as "-".
  if (!item) return "-";
  if (item->reply) {
    const PingReply& r = *item->reply;
    // The time prints as a whole number. The cases below expect 12.7 to give 12, 5.99 to give 5,
    // and both 0.045 and 0.000 to give 1. A reply without a time field prints "-".
    return "reply " + r.from.toStdString() + " seq " + std::to_string(r.sequence) + " ttl " +
           (r.ttl ? std::to_string(*r.ttl) : "-") + " time " + (r.timeMs ? std::to_string(*r.timeMs) : "-");
  }
  // A failure prints the integer value of its kind, so the expected strings must be built with the
  // same cast.
  if (item->failure) return "failure " + std::to_string(static_cast<int>(item->failure->kind));
  // An item with neither a reply nor a failure prints as "summary". No case below expects it.
  return "summary";
}

// Builds an expected failure string the same way describe does, so cases name kinds and never
// their numbers.
std::string failure(PingErrorKind kind) {
  return "failure " + std::to_string(static_cast<int>(kind));
}

}  // namespace

TEST(IputilsOutput, OutputLines) {
  // Each ICMP error maps to a kind: TTL exceeded to timeToLiveExpired, both "Destination …
  // Unreachable" and "Net Prohibited" to destinationUnreachable, and the fragmentation notice to
  // generalFailure. The "no answer yet" line maps to requestTimedOut.
  const std::vector<std::pair<QString, std::string>> cases = {
      {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", "reply 127.0.0.1 seq 1 ttl 64 time 1"},
      {"64 bytes from 10.42.0.5: icmp_seq=2 ttl=63 time=12.7 ms", "reply 10.42.0.5 seq 2 ttl 63 time 12"},
      {"64 bytes from 10.42.0.5: icmp_seq=3 ttl=63 time=5.99 ms", "reply 10.42.0.5 seq 3 ttl 63 time 5"},
      {"64 bytes from 10.42.0.5: icmp_seq=3 ttl=63 time=1234 ms", "reply 10.42.0.5 seq 3 ttl 63 time 1234"},
      {"64 bytes from 10.42.0.5: icmp_seq=1 ttl=64 time=0.000 ms", "reply 10.42.0.5 seq 1 ttl 64 time 1"},
      {"12 bytes from 10.42.0.9: icmp_seq=1 ttl=64", "reply 10.42.0.9 seq 1 ttl 64 time -"},
      {"64 bytes from 10.42.0.5: icmp_seq=1 ttl=64 time=0.3 ms (DUP!)", "-"},
      {"From 10.42.0.1 icmp_seq=1 Time to live exceeded", failure(PingErrorKind::timeToLiveExpired)},
      {"From 10.42.0.2 icmp_seq=2 Destination Host Unreachable", failure(PingErrorKind::destinationUnreachable)},
      {"From 10.42.0.2 icmp_seq=2 Destination Net Prohibited", failure(PingErrorKind::destinationUnreachable)},
      {"From 10.42.0.2 icmp_seq=1 Frag needed and DF set (mtu = 1400)", failure(PingErrorKind::generalFailure)},
      {"no answer yet for icmp_seq=2", failure(PingErrorKind::requestTimedOut)},
      {"PING 10.42.0.5 (10.42.0.5) 56(84) bytes of data.", "-"},
      {"3 packets transmitted, 2 received, 33.3333% packet loss, time 2004ms", "-"},
      {"rtt min/avg/max/mdev = 10.800/11.000/11.200/0.200 ms", "-"},
      {"", "-"},
      {"bytes from nowhere, time=12 ms", "-"},
  };
  // Streaming the input line into the message names the failing case.
  for (const auto& [line, expected] : cases) EXPECT_EQ(describe(iputils_output::parseOutputLine(line)), expected) << line.toStdString();
}

// The text form shows the address field as ping printed it, even where it looks like a
// placeholder of the text's own template.
TEST(IputilsOutput, ReplyTextKeepsTheAddressAsPrinted) {
  // Each address is tried once as a plain address and once as text that a QString::arg template
  // would read as a placeholder. The expected text must hold each one verbatim.
  for (const QString& from : {QStringLiteral("10.42.0.5"), QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("a%1%2")}) {
    const auto item = iputils_output::parseOutputLine("64 bytes from " + from + ": icmp_seq=7 ttl=64 time=3 ms");
    // ASSERT ends the test here, before reply is dereferenced, when the line did not parse as a
    // reply.
    ASSERT_TRUE(item && item->reply) << from.toStdString();
    // The text form writes "time=3ms" without the space ping printed.
    EXPECT_EQ(item->reply->toString(), "from " + from + " icmp_seq=7 ttl=64 time=3ms");
  }
}

TEST(IputilsOutput, StatisticsLine) {
  // The "+3 errors" and "pipe 3" fields sit around the counts, and transmitted and received must
  // still be read.
  const auto counts = iputils_output::parseStatisticsLine("3 packets transmitted, 0 received, +3 errors, 100% packet loss, time 2040ms, pipe 3");
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->transmitted, 3);
  EXPECT_EQ(counts->received, 0);
  EXPECT_FALSE(iputils_output::parseStatisticsLine("64 bytes from 10.42.0.5: icmp_seq=1 ttl=64 time=1 ms"));
}

TEST(IputilsOutput, ErrorLines) {
  // Three different resolver wordings all map to hostNotFound. Other "ping:" errors map to
  // generalFailure.
  EXPECT_EQ(describe(iputils_output::parseErrorLine("ping: unknown-host: Name or service not known")),
            failure(PingErrorKind::hostNotFound));
  EXPECT_EQ(describe(iputils_output::parseErrorLine("ping: lh.example: Temporary failure in name resolution")),
            failure(PingErrorKind::hostNotFound));
  EXPECT_EQ(describe(iputils_output::parseErrorLine("ping: unknown host lh.example")), failure(PingErrorKind::hostNotFound));
  EXPECT_EQ(describe(iputils_output::parseErrorLine("ping: connect: Network is unreachable")),
            failure(PingErrorKind::generalFailure));
  // Text from the process that is not a ping error line gives no item.
  EXPECT_EQ(describe(iputils_output::parseErrorLine("Segmentation fault")), "-");
}
