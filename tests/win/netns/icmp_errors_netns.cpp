// ICMP errors seen through the native ICMP facility, in network namespaces that
// run_in_namespace.sh makes (this program runs only there, inside the "client" namespace):
//
//   client 10.201.0.2 --veth-- 10.201.0.1 router (forwarding)
//     10.201.5.0/24  forwarded on by the router: a request with TTL 1 expires there
//     10.201.7.0/24  a "blackhole" route: the router drops silently, the request times out
//   client 10.201.1.2 --veth-- 10.201.1.1 refuser (forwarding)
//     10.201.6.0/24  an "unreachable" route: the refuser answers destination unreachable
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/icmp_echo.h"

namespace orlimo::win {
namespace {

using Kind = EchoItem::Kind;

std::vector<EchoItem> Ping(const std::string& host, EchoSettings settings) {
  std::vector<EchoItem> items;
  PingIpv4(host, settings, [&](const EchoItem& item) {
    items.push_back(item);
    return true;
  });
  return items;
}

struct ErrorCase {
  const char* name;
  const char* host;
  UCHAR ttl;
  Kind expected;
  const char* from;  // the address that answers, empty when none
};

class IcmpErrorsTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(IcmpErrorsTest, EachRequestGivesTheErrorAndTheSummaryCountsNoReply) {
  const ErrorCase& c = GetParam();
  const auto items = Ping(c.host, EchoSettings{3, 1000, c.ttl});
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1) + ": " + DescribeEchoItem(items[i]));
    EXPECT_EQ(items[i].kind, c.expected);
    EXPECT_EQ(items[i].from, c.from);
    EXPECT_FALSE(items[i].timeMs.has_value());
  }
  EXPECT_EQ(items[3].kind, Kind::Summary);
  EXPECT_EQ(items[3].transmitted, 3);
  EXPECT_EQ(items[3].received, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Namespaces, IcmpErrorsTest,
    ::testing::Values(ErrorCase{"ttl_expired", "10.201.5.5", 1, Kind::TtlExpired, "10.201.0.1"},
                      ErrorCase{"unreachable", "10.201.6.6", 255, Kind::DestinationUnreachable, "10.201.1.1"},
                      ErrorCase{"black_holed", "10.201.7.7", 255, Kind::RequestTimedOut, ""}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(IcmpNamespaceTest, TheRouterAnswers) {
  const auto items = Ping("10.201.0.1", EchoSettings{3, 2000, 255});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[3].received, 3);
}

}  // namespace
}  // namespace orlimo::win
