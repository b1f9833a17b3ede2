// The native ICMP facility: IP_STATUS mapping, and real echo requests to the loopback address
// (under wine they leave from wine's device service process, started before the tests).
#include "platform/win/icmp_echo.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace orlimo::win {
namespace {

using Kind = EchoItem::Kind;

std::vector<EchoItem> Ping(const std::string& host, const EchoSettings& settings = {}) {
  std::vector<EchoItem> items;
  // Returning true tells PingIpv4 to go on, so every item, including the summary, is collected.
  PingIpv4(host, settings, [&](const EchoItem& item) {
    items.push_back(item);
    return true;
  });
  return items;
}

TEST(IcmpStatusTest, MapsEveryStatusToTheFacilitysItems) {
  // Several statuses share one kind. ERROR_INVALID_PARAMETER is not an IP_ status, and it too maps
  // to GeneralFailure.
  const std::vector<std::pair<ULONG, Kind>> cases = {
      {IP_SUCCESS, Kind::Reply},
      {IP_REQ_TIMED_OUT, Kind::RequestTimedOut},
      {IP_TTL_EXPIRED_TRANSIT, Kind::TtlExpired},
      {IP_TTL_EXPIRED_REASSEM, Kind::TtlExpired},
      {IP_DEST_NET_UNREACHABLE, Kind::DestinationUnreachable},
      {IP_DEST_HOST_UNREACHABLE, Kind::DestinationUnreachable},
      {IP_DEST_PROT_UNREACHABLE, Kind::DestinationUnreachable},
      {IP_DEST_PORT_UNREACHABLE, Kind::DestinationUnreachable},
      {IP_BAD_ROUTE, Kind::DestinationUnreachable},
      {IP_GENERAL_FAILURE, Kind::GeneralFailure},
      {IP_BAD_DESTINATION, Kind::GeneralFailure},
      {IP_NO_RESOURCES, Kind::GeneralFailure},
      {ERROR_INVALID_PARAMETER, Kind::GeneralFailure},
  };
  for (const auto& [status, kind] : cases) EXPECT_EQ(KindOfIpStatus(status), kind) << "status " << status;
}

TEST(IcmpStatusTest, DescribesItemsInOneLine) {
  // The values are the kind, sequence, source address, time in ms and TTL, in that order. Both
  // time and TTL show up in the reply's text.
  EchoItem reply{Kind::Reply, 1, "10.0.0.1", 12u, 64u};
  EXPECT_EQ(DescribeEchoItem(reply), "Reply from 10.0.0.1: time=12ms TTL=64");
  EXPECT_EQ(DescribeEchoItem(EchoItem{Kind::TtlExpired, 2, "10.0.0.254"}), "TTL expired in transit (from 10.0.0.254)");
  EXPECT_EQ(DescribeEchoItem(EchoItem{Kind::RequestTimedOut, 3}), "Request timed out");
  // A summary's counts are set by field name, and its text shows only those counts.
  EchoItem summary{Kind::Summary};
  summary.transmitted = 3;
  summary.received = 2;
  EXPECT_EQ(DescribeEchoItem(summary), "3 transmitted, 2 received");
}

TEST(IcmpEchoTest, LoopbackAnswersThreeRequestsWithTimesOfAtLeastOneMillisecond) {
  const auto items = Ping("127.0.0.1");
  // Default settings send three requests, so there are three replies plus one summary, making four
  // items. Sequence numbers start at 1.
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(DescribeEchoItem(items[i]));
    EXPECT_EQ(items[i].kind, Kind::Reply);
    EXPECT_EQ(items[i].sequence, i + 1);
    EXPECT_EQ(items[i].from, "127.0.0.1");
    ASSERT_TRUE(items[i].timeMs.has_value());
    EXPECT_GE(*items[i].timeMs, 1u) << "a reply faster than 1 ms reads as 1 ms";
  }
  EXPECT_EQ(items[3].kind, Kind::Summary);
  EXPECT_EQ(items[3].transmitted, 3);
  EXPECT_EQ(items[3].received, 3);
}

TEST(IcmpEchoTest, ANameIsResolvedToIpv4) {
  // EchoSettings{1, 2000, 255} asks for one request, so one reply plus the summary gives two
  // items. The name must resolve to the IPv4 loopback address.
  const auto items = Ping("localhost", EchoSettings{1, 2000, 255});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, Kind::Reply);
  EXPECT_EQ(items[0].from, "127.0.0.1");
}

TEST(IcmpEchoTest, AHostThatIsNoHostNameGivesHostNotFoundWithoutALookUp) {
  // An empty name, a leading dash, a space, a semicolon and a trailing space are all rejected
  // before any lookup. A transmitted count of 0 shows that no request went out.
  for (const std::string host : {"", "-c1", "bad host", "a;b", "10.0.0.1 "}) {
    SCOPED_TRACE("host \"" + host + "\"");
    const auto items = Ping(host);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, Kind::HostNotFound);
    EXPECT_EQ(items[1].kind, Kind::Summary);
    EXPECT_EQ(items[1].transmitted, 0);
  }
}

TEST(IcmpEchoTest, ListenerStoppingEarlyEndsTheRequests) {
  std::vector<EchoItem> items;
  // Returning false after the first item stops PingIpv4 at once, so not even the summary follows.
  PingIpv4("127.0.0.1", {}, [&](const EchoItem& item) {
    items.push_back(item);
    return false;
  });
  EXPECT_EQ(items.size(), 1u);
}

TEST(BackgroundPingTest, RunsOffTheCallersThreadAndReportsTheEnd) {
  std::vector<EchoItem> items;
  std::thread::id itemThread;
  std::promise<void> finished;
  {
    // The listener runs on the ping's own thread, and the second callback reports the end. The
    // block scope makes sure the BackgroundPing is gone before items is read.
    BackgroundPing ping("127.0.0.1", {}, [&](const EchoItem& item) {
      itemThread = std::this_thread::get_id();
      items.push_back(item);
    }, [&] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }
  EXPECT_NE(itemThread, std::this_thread::get_id());
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items.back().received, 3);
}

TEST(BackgroundPingTest, StopFromTheFirstItemEndsTheRequests) {
  std::atomic<BackgroundPing*> running{nullptr};
  std::atomic<int> count{0};
  std::promise<void> constructed;
  auto constructedFuture = constructed.get_future().share();
  std::promise<void> finished;
  {
    BackgroundPing ping("127.0.0.1", {}, [&](const EchoItem&) {
      // The listener waits until the pointer is stored, so the Stop call never goes through a null
      // pointer.
      constructedFuture.wait();
      ++count;
      // Stop is called from inside the first item's callback. A count of 1 shows that no further
      // reply and no summary were delivered.
      running.load()->Stop();
    }, [&] { finished.set_value(); });
    // The pointer is stored first and the listener is released second. Reversing these two steps
    // would let the listener load a null pointer.
    running = &ping;
    constructed.set_value();
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }
  EXPECT_EQ(count.load(), 1);
}

}  // namespace
}  // namespace orlimo::win
