// The ICMP facility on Linux: the system ping against loopback addresses, and the stand-in ping
// program for the outputs a loopback ping cannot produce.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "platform/linux/iputils_ping.h"
#include "support/event_wait.h"
#include "support/ping_stand_in.h"
#include "support/qt_printing.h"

namespace {

using namespace std::chrono_literals;

// What a check yields, compactly: "reply 12", "reply -" (no time), "TTL expired in transit",
// "summary 3/2".
QStringList runCheck(IcmpPingFactory& factory, const QString& host) {
  // In RecordedOutputs the host is a scenario name, so the host alone picks which output the
  // command gives; default settings leave the count of items to that output.
  std::unique_ptr<IcmpPing> ping = factory.create(host, PingSettings{});
  QStringList items;
  // next() yields an empty optional once the check has ended; each item is tested for a reply
  // first, then a failure, and anything else is taken to carry a summary.
  while (const std::optional<PingItem> item = async::waitFor(ping->next())) {
    if (item->reply) {
      // timeMs is optional: a reply whose output carried no time prints as "reply -", so
      // replies-without-time reads "reply -", "reply -", "reply 5".
      items << (item->reply->timeMs ? QStringLiteral("reply %1").arg(*item->reply->timeMs) : QStringLiteral("reply -"));
    } else if (item->failure) {
      // section(':', 0, 0) keeps the text before the first colon (all of it when there is none),
      // so cases compare the kind of failure and not its details.
      items << item->failure->toString().section(':', 0, 0);
    } else {
      // An unknown count prints as "-", so a run that gave no counts at all reads "summary -/-",
      // as unknown-host and not-ping expect.
      const auto count = [](std::optional<int> n) { return n ? QString::number(*n) : QStringLiteral("-"); };
      items << QStringLiteral("summary %1/%2").arg(count(item->summary->transmitted), count(item->summary->received));
    }
  }
  return items;
}

}  // namespace

TEST(IcmpPing, SystemPingOfLoopbackAddressesGetsThreeRepliesThenTheSummary) {
  IputilsPingFactory factory;
  for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.45.6.7")}) {
    std::unique_ptr<IcmpPing> ping = factory.create(host, PingSettings{});
    std::vector<PingItem> items;
    while (const std::optional<PingItem> item = async::waitFor(ping->next())) items.push_back(*item);
    // Three replies then the summary; ASSERT stops this host before items[3] could be read past
    // the end.
    ASSERT_EQ(items.size(), 4u) << host.toStdString();
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(items[i].reply) << host.toStdString();
      // The reply names the address that answered, which for loopback is the one pinged; sequences
      // count from 1.
      EXPECT_EQ(items[i].reply->from, host);
      EXPECT_EQ(items[i].reply->sequence, i + 1);
      // Loopback answers in well under 1 ms, which reads as 1 ms.
      ASSERT_TRUE(items[i].reply->timeMs);
      EXPECT_GE(*items[i].reply->timeMs, 1);
    }
    ASSERT_TRUE(items[3].summary);
    EXPECT_EQ(items[3].summary->transmitted, 3);
    EXPECT_EQ(items[3].summary->received, 3);
  }
}

TEST(IcmpPing, RecordedOutputs) {
  PingStandIn standIn;
  // With scenario names, each case's expected items follow from the output its scenario gives.
  standIn.useScenarioNames();
  IputilsPingFactory factory(standIn.command());
  const std::vector<std::pair<QString, QStringList>> cases = {
      {"replies-12-15-20", {"reply 12", "reply 15", "reply 20", "summary 3/3"}},
      {"replies-10-11-one-lost", {"reply 10", "reply 11", "summary 3/2"}},
      {"single-reply", {"reply 8", "summary 3/1"}},
      {"replies-under-1ms", {"reply 1", "reply 1", "reply 1", "summary 3/3"}},
      {"replies-without-time", {"reply -", "reply -", "reply 5", "summary 3/3"}},
      {"ttl-expired", {"TTL expired in transit", "TTL expired in transit", "TTL expired in transit", "summary 3/0"}},
      {"unreachable", {"Destination unreachable", "Destination unreachable", "Destination unreachable", "summary 3/0"}},
      {"unknown-host", {"Host not found", "summary -/-"}},
      {"not-ping", {"summary -/-"}},
  };
  // EXPECT rather than ASSERT, so every scenario is checked and each failure names its scenario.
  for (const auto& [scenario, expected] : cases) EXPECT_EQ(runCheck(factory, scenario), expected) << scenario.toStdString();
}

TEST(IcmpPing, HostileHostValuesNeverReachACommand) {
  PingStandIn standIn;
  standIn.recordDefault(QStringLiteral("replies-12-15-20"));
  IputilsPingFactory factory(standIn.command());
  // An option-like value, a 10 KiB name and one with spaces that carries its own count are each
  // refused by create itself.
  for (const QString& host : {QStringLiteral("-c"), QStringLiteral("--help"), QString(10 * 1024, 'a'),
                              QStringLiteral("-c 1000000 127.0.0.1")}) {
    EXPECT_THROW(factory.create(host, PingSettings{}), PingHostError) << host.left(40).toStdString();
  }
  // calls() being empty shows the refusal came before any run of the command, not from reading its
  // output.
  EXPECT_TRUE(standIn.calls().isEmpty()) << standIn.calls().join('\n').toStdString();
  // The system ping, too, is never started for them.
  IputilsPingFactory system;
  EXPECT_THROW(system.create(QStringLiteral("--help"), PingSettings{}), PingHostError);
}

TEST(IcmpPing, StoppingWhileWaitingEndsTheCommandAndTheItems) {
  PingStandIn standIn;
  standIn.useScenarioNames();
  IputilsPingFactory factory(standIn.command());
  std::unique_ptr<IcmpPing> ping = factory.create(QStringLiteral("never-ends"), PingSettings{});
  bool ended = false;
  std::optional<PingItem> last;
  // The consumer is its own task so stop() can be called while next() is still pending; ended and
  // last are written only once next() returns.
  auto consume = [](IcmpPing* ping, bool* ended, std::optional<PingItem>* last) -> QCoro::Task<void> {
    *last = co_await ping->next();
    *ended = true;
  };
  QCoro::Task<void> consumer = consume(ping.get(), &ended, &last);
  // Waits until the command has started, so there is a pid to check against stop().
  ASSERT_TRUE(waitUntil([&] { return standIn.pidOf(QStringLiteral("never-ends")).has_value(); }, 30s));
  const qint64 pid = *standIn.pidOf(QStringLiteral("never-ends"));
  EXPECT_TRUE(processAlive(pid));
  ping->stop();
  // Checked at once, with no wait: stop() must have ended the process before it returns.
  EXPECT_FALSE(processAlive(pid));
  ASSERT_TRUE(waitUntil([&] { return ended; }, 30s));
  // The pending next() ends with no item rather than throwing, and a later next() does the same.
  EXPECT_FALSE(last.has_value());
  EXPECT_FALSE(async::waitFor(ping->next()).has_value());
}

TEST(IcmpPing, DestroyingACheckEndsItsCommand) {
  PingStandIn standIn;
  standIn.useScenarioNames();
  IputilsPingFactory factory(standIn.command());
  std::unique_ptr<IcmpPing> ping = factory.create(QStringLiteral("reply-then-hang"), PingSettings{});
  const std::optional<PingItem> first = async::waitFor(ping->next());
  ASSERT_TRUE(first && first->reply);
  EXPECT_EQ(first->reply->timeMs, 3);
  const qint64 pid = standIn.pidOf(QStringLiteral("reply-then-hang")).value_or(0);
  ASSERT_TRUE(processAlive(pid));
  // The command is still running after its first reply; destroying the check must end it before
  // reset returns.
  ping.reset();
  EXPECT_FALSE(processAlive(pid));
}

TEST(IcmpPing, ACommandThatCannotStartFails) {
  QTemporaryDir dir;
  // A path in an empty temporary folder, so no program exists there.
  IputilsPingFactory factory(PingCommand{dir.filePath(QStringLiteral("no-ping-here")), {}});
  std::unique_ptr<IcmpPing> ping = factory.create(QStringLiteral("127.0.0.1"), PingSettings{});
  // create succeeds, as it sits outside EXPECT_THROW; the start failure only shows as PingError on
  // the first next().
  EXPECT_THROW(async::waitFor(ping->next()), PingError);
}
