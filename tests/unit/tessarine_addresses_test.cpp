/*
 * Tests TessarineService::compareIPs and the host and node lookups built on it. compareIPs puts
 * IPv4 addresses first in numeric order, then IPv6, then any text that is not an address, in text
 * order. getLowestLighthouseIP and getLighthouseDNSIPs read the hosts list of the lighthouse
 * section, and getOrlimoNodeDNSIPs filters a device list. The documents these tests use are built
 * with withHosts and include missing, empty and wrongly shaped input.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "services/tessarine_service.h"

namespace {

// Puts any hosts value (null, an array, a string) under the lighthouse section the lookups read,
// so each shape can be tested from one place.
Document withHosts(const Document& hosts) {
  return Document{{"lighthouse", {{"am_lighthouse", false}, {"hosts", hosts}}}};
}

// Sorts a copy with compareIPs. The stable sort keeps entries that compare equal in their given
// order.
QStringList sorted(QStringList list) {
  std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return TessarineService::compareIPs(a, b) < 0; });
  return list;
}

// Reduces a comparison to -1, 0 or 1, because compareIPs returns a difference, not a fixed sign:
// sign(-12) is (0) - (1) = -1.
int sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

TEST(CompareIPs, OrdersNumericallyIPv4FirstNamesLast) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"10.0.0.9", "10.0.0.10", -1},      // numeric, not text order
      {"10.0.0.100", "10.0.0.10", 1},
      {"192.168.1.1", "fd00::1", -1},     // every IPv4 before every IPv6
      {"::1", "255.255.255.255", 1},
      {"10.0.0.2", "lh-one", -1},         // names last
      {"lh-one", "10.0.0.2", 1},
      {"lh-one", "lh-two", -1},           // names among themselves in text order
      {" 10.0.0.1 ", "10.0.0.1", 0},      // spaces are trimmed for the key
      {"fd00::2", "fd00::10", -1},
      {"010.0.0.1", "9.0.0.1", 1},        // leading zeros: decimal, not octal (010 would be 8)
      {"10.1", "10.0.0.1", 1},            // the short IPv4 form is no address
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(TessarineService::compareIPs(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
  }
  // The raw result is not clamped. IPv4 against IPv6 gives 4 - 16 = -12, the byte lengths of the
  // two families, so only its sign is meaningful.
  EXPECT_EQ(TessarineService::compareIPs("10.0.0.1", "fd00::1"), 4 - 16);
  EXPECT_EQ(sorted({"lh-b", "fd00::1", "10.0.0.10", "lh-a", "10.0.0.9"}),
            (QStringList{"10.0.0.9", "10.0.0.10", "fd00::1", "lh-a", "lh-b"}));
}

TEST(LighthouseSelection, PicksTheLowestAndTheTwoLowest) {
  const Document doc = withHosts({"10.0.0.10", "10.0.0.9", "10.0.0.100"});
  EXPECT_EQ(TessarineService::getLowestLighthouseIP(doc), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(TessarineService::getLighthouseDNSIPs(doc), (QStringList{"10.0.0.9", "10.0.0.10"}));

  EXPECT_EQ(TessarineService::getLowestLighthouseIP(withHosts({"fd00::1", "192.168.1.1"})), QStringLiteral("192.168.1.1"));
  EXPECT_EQ(TessarineService::getLowestLighthouseIP(withHosts({"lh-one", "10.0.0.2"})), QStringLiteral("10.0.0.2"));
  EXPECT_EQ(TessarineService::getLowestLighthouseIP(withHosts({"lh-two", "lh-one"})), QStringLiteral("lh-one"));
  // Sorted by the trimmed address, returned as written.
  EXPECT_EQ(TessarineService::getLowestLighthouseIP(withHosts({"10.0.0.5", " 10.0.0.3 "})), QStringLiteral(" 10.0.0.3 "));
  // Empty texts are dropped; numbers count by their text.
  EXPECT_EQ(TessarineService::getLighthouseDNSIPs(withHosts({"", "10.0.0.7"})), (QStringList{"10.0.0.7"}));
}

TEST(LighthouseSelection, MissingSectionsGiveNothingAndWrongShapesFail) {
  // None of these documents has a usable hosts list, and each must give nullopt and an empty list
  // rather than an error.
  for (const Document& doc : {Document::object(), Document{{"lighthouse", nullptr}}, Document{{"lighthouse", {{"am_lighthouse", true}}}},
                              withHosts(nullptr), withHosts(Document::array())}) {
    EXPECT_EQ(TessarineService::getLowestLighthouseIP(doc), std::nullopt) << doc.dump();
    EXPECT_TRUE(TessarineService::getLighthouseDNSIPs(doc).isEmpty()) << doc.dump();
  }
  // A value of the wrong type counts as an error, not as an absence.
  EXPECT_THROW(TessarineService::getLowestLighthouseIP(Document{{"lighthouse", "10.0.0.1"}}), std::runtime_error);
  EXPECT_THROW(TessarineService::getLighthouseDNSIPs(withHosts("10.0.0.1")), std::runtime_error);
}

TEST(OrlimoNodeSelection, KeepsOnlyIntegerNodesAboveZero) {
  const PublicDevices devices{
      Document{{"ip", "10.0.0.3"}, {"orlimoNode", 0}},
      Document{{"ip", "10.0.0.4"}, {"orlimoNode", 2}},
      Document{{"ip", "10.0.0.1"}, {"orlimoNode", true}},
      Document{{"ip", "10.0.0.5"}, {"orlimoNode", "1"}},
      Document{{"ip", "10.0.0.6"}, {"orlimoNode", 1.0}},
      Document{{"ip", "10.0.0.7"}, {"orlimoNode", -3}},
      Document{{"orlimoNode", 1}},  // no address: dropped
      Document{{"ip", "10.0.0.8"}},
      Document("not a record"),
  };
  EXPECT_EQ(TessarineService::getOrlimoNodeDNSIPs(devices), QStringList{"10.0.0.4"});

  // The two lowest addresses in numeric order are picked, not the first two listed.
  const PublicDevices three{Document{{"ip", "10.0.0.9"}, {"orlimoNode", 1}}, Document{{"ip", "10.0.0.2"}, {"orlimoNode", 1}},
                            Document{{"ip", "10.0.0.5"}, {"orlimoNode", 1}}};
  EXPECT_EQ(TessarineService::getOrlimoNodeDNSIPs(three), (QStringList{"10.0.0.2", "10.0.0.5"}));
}
