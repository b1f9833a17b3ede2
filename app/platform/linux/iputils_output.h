#pragma once

#include <QString>
#include <optional>

#include "platform/ping.h"

// Reading the output of iputils' ping (run with -n in the C locale), line by line.
namespace iputils_output {

// The item a line of standard output stands for: a reply ("64 bytes from 10.42.0.5: icmp_seq=1
// ttl=64 time=0.045 ms"), an ICMP error ("From 10.42.0.1 icmp_seq=1 Time to live exceeded") or
// a request without an answer ("no answer yet for icmp_seq=2"). None for every other line: the
// header, the statistics, duplicate replies and anything that is not ping's.
std::optional<PingItem> parseOutputLine(const QString& line);

// The counts of the statistics line ("3 packets transmitted, 2 received, ..."); none for any
// other line.
std::optional<PingSummary> parseStatisticsLine(const QString& line);

// The failure a line of standard error reports ("ping: name: Name or service not known" is
// host not found, any other "ping: ..." a general failure); none for lines that are not ping's.
std::optional<PingItem> parseErrorLine(const QString& line);

// A reply time as ping prints it ("0.045", "12.7", "123"), in whole milliseconds: truncated,
// and at least 1 for any reply (ping prints under 1 ms for very close hosts).
std::optional<int> wholeMilliseconds(const QString& printed);

}  // namespace iputils_output
