// ICMP checks on Windows through the system's ICMP API, as the app makes them: replies, then the
// counts; a stopped check ends at once; host values that are no address or name never get through.
#include <gtest/gtest.h>

#include "async/wait_for.h"
#include "platform/factory.h"
#include "platform/ping.h"

namespace {

std::vector<PingItem> allItems(IcmpPing& ping) {
  std::vector<PingItem> items;
  while (auto item = async::waitFor(ping.next())) items.push_back(std::move(*item));
  return items;
}

TEST(NativeIcmpPing, LoopbackAnswersThreeTimesThenTheCountsCome) {
  const auto factory = platform::createPingFactory();
  const auto ping = factory->create(QStringLiteral("127.0.0.1"), PingSettings{});
  const std::vector<PingItem> items = allItems(*ping);
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(items[i].reply) << i;
    EXPECT_EQ(items[i].reply->from, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(items[i].reply->sequence, i + 1);
    EXPECT_GE(items[i].reply->timeMs.value_or(0), 1);
  }
  ASSERT_TRUE(items[3].summary);
  EXPECT_EQ(items[3].summary->transmitted, 3);
  EXPECT_EQ(items[3].summary->received, 3);
}

TEST(NativeIcmpPing, AStoppedCheckGivesNothingMore) {
  const auto factory = platform::createPingFactory();
  const auto ping = factory->create(QStringLiteral("127.0.0.1"), PingSettings{});
  ASSERT_TRUE(async::waitFor(ping->next()));  // under way
  ping->stop();
  EXPECT_EQ(async::waitFor(ping->next()), std::nullopt);
}

TEST(NativeIcmpPing, HostValuesThatAreNoAddressOrNameAreRefused) {
  const auto factory = platform::createPingFactory();
  for (const QString& host : {QStringLiteral("-n"), QStringLiteral("10.1"), QStringLiteral("a b"), QString()}) {
    EXPECT_THROW(factory->create(host, PingSettings{}), PingHostError) << host.toStdString();
  }
}

}  // namespace
