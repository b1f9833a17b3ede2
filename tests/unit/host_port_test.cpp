/*
 * Checks the host-and-port helpers. splitHostPort splits "host:port", takes a bracketed IPv6 host
 * without its brackets, and falls back to port 4242 whenever no port is found. joinHostPort adds
 * brackets only when needed. parsePort accepts only plain decimal ports from 1 to 65535.
 * isIpInCidr matches IPv4 addresses against IPv4 ranges and answers false for everything else.
 */
#include <gtest/gtest.h>

#include "config_manip/host_port.h"
#include "net/host_port.h"

using config_manip::HostPort;
using config_manip::isIpInCidr;
using config_manip::splitHostPort;

namespace config_manip {
// Lets gtest print a HostPort as {host | port} in failure messages.
void PrintTo(const HostPort& value, std::ostream* os) {
  *os << '{' << value.host.toStdString() << " | " << value.port.toStdString() << '}';
}
}  // namespace config_manip

TEST(SplitHostPort, SplitsOrKeepsTheWholeTextAsHost) {
  struct Case {
    const char* text;
    HostPort expected;
  } cases[] = {
      {"203.0.113.5:4243", {"203.0.113.5", "4243"}},
      {"  lh.example.com:4242 ", {"lh.example.com", "4242"}},
      {"[2001:db8::1]:4243", {"2001:db8::1", "4243"}},
      {"[2001:db8::1]", {"2001:db8::1", "4242"}},
      {"[2001:db8::1]:", {"2001:db8::1", "4242"}},
      {"[2001:db8::1]x", {"2001:db8::1", "4242"}},
      {"2001:db8::1", {"2001:db8::1", "4242"}},  // bare IPv6: all host
      {"lh.example.com:", {"lh.example.com:", "4242"}},
      {":4242", {":4242", "4242"}},
      {"[]:4242", {"[]", "4242"}},  // nothing between the brackets: split at the one colon
      {"[]", {"[]", "4242"}},
      {"host", {"host", "4242"}},
      {"host:notaport", {"host", "notaport"}},  // the port is not checked here
      {"", {"", "4242"}},
  };
  // With nothing on one side of the only colon, nothing is split and the whole text is the host. A
  // bare IPv6 address, having several colons, is also taken whole.
  for (const Case& c : cases) EXPECT_EQ(splitHostPort(c.text), c.expected) << c.text;
}

TEST(JoinHostPort, BracketsHostsWithColonsOnce) {
  EXPECT_EQ(net::joinHostPort("2001:db8::1", "4243"), QStringLiteral("[2001:db8::1]:4243"));
  // A host already in brackets is not bracketed again, and the port may be given as text or as a
  // number.
  EXPECT_EQ(net::joinHostPort("[2001:db8::1]", 4243), QStringLiteral("[2001:db8::1]:4243"));
  EXPECT_EQ(net::joinHostPort("10.0.0.1", "4242"), QStringLiteral("10.0.0.1:4242"));
  EXPECT_EQ(net::joinHostPort("lh.example.net", 4222), QStringLiteral("lh.example.net:4222"));
}

TEST(ParsePort, TakesOnlyPlainDecimalPorts) {
  // Leading zeros are allowed, so "00080" reads as 80.
  for (const char* good : {"1", "4242", "65535", "00080"}) EXPECT_TRUE(net::parsePort(good)) << good;
  EXPECT_EQ(net::parsePort("00080"), 80);
  // Signs, spaces, hex, 0, values above 65535, decimals and non-ASCII digits are all refused.
  for (const char* bad : {"", "0", "65536", "-1", "+80", " 80", "80 ", "0x50", "8o", "999999", "4242.0", "\u0661"}) {
    EXPECT_FALSE(net::parsePort(QString::fromUtf8(bad))) << bad;
  }
}

TEST(IsIpInCidr, MatchesIPv4PrefixesOnly) {
  struct Case {
    const char* ip;
    const char* cidr;
    bool expected;
  } cases[] = {
      {"10.1.2.3", "10.1.0.0/16", true},
      {"10.2.2.3", "10.1.0.0/16", false},
      {"10.1.2.3", "10.1.0.0/33", false},
      {"10.1.2.3", "10.1.0.0/-1", false},
      {"10.1.2.3", "10.1.0.0/x", false},
      {"10.1.2.3", "10.1.0.0", false},
      {"10.1.2.3", "10.1.0.0/16/2", false},
      {"10.1.2.3", " 10.1.0.0 / 16 ", true},  // the range is trimmed...
      {" 10.1.2.3", "10.1.0.0/16", false},    // ...the address is not
      {"8.8.8.8", "0.0.0.0/0", true},
      {"10.42.0.7", "10.42.0.0/20", true},
      {"10.42.16.7", "10.42.0.0/20", false},  // differs in the partial byte
      {"10.42.0.7", "10.42.0.7/32", true},
      {"10.42.0.8", "10.42.0.7/32", false},
      {"2001:db8::1", "10.0.0.0/8", false},
      {"2001:db8::1", "2001:db8::/32", false},
      {"not-an-ip", "10.0.0.0/8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isIpInCidr(c.ip, c.cidr), c.expected) << c.ip << " in " << c.cidr;
}
