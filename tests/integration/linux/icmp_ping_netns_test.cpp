// The system ping through the ICMP facility inside network namespaces that the test makes (root
// only; skipped elsewhere): a neighbour that answers, one that is absent, one that ignores echo
// requests, and a network without a route. Nothing leaves the namespaces.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "async/wait_for.h"
#include "platform/linux/iputils_ping.h"
#include "support/qt_printing.h"

namespace {

bool run(const QStringList& arguments) {
  QProcess ip;
  ip.start(QStringLiteral("ip"), arguments);
  return ip.waitForFinished(30000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// Two namespaces joined by a veth pair: the client at 10.99.0.1, the peer at 10.99.0.2.
class Namespaces : public testing::Test {
 protected:
  void SetUp() override {
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    client = QStringLiteral("orlimo-ping-client-") + suffix;
    peer = QStringLiteral("orlimo-ping-peer-") + suffix;
    if (!run({"netns", "add", client})) GTEST_SKIP() << "cannot make network namespaces here (root needed)";
    ASSERT_TRUE(run({"netns", "add", peer}));
    ASSERT_TRUE(run({"-n", client, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", peer}));
    ASSERT_TRUE(run({"-n", client, "addr", "add", "10.99.0.1/24", "dev", "veth0"}));
    ASSERT_TRUE(run({"-n", peer, "addr", "add", "10.99.0.2/24", "dev", "veth1"}));
    for (const QString& ns : {client, peer}) ASSERT_TRUE(run({"-n", ns, "link", "set", "lo", "up"}));
    ASSERT_TRUE(run({"-n", client, "link", "set", "veth0", "up"}));
    ASSERT_TRUE(run({"-n", peer, "link", "set", "veth1", "up"}));
  }
  void TearDown() override {
    run({"netns", "del", client});
    run({"netns", "del", peer});
  }

  // What a check from the client namespace yields: "reply", "Destination unreachable", ...,
  // "summary 3/0".
  QStringList check(const QString& host) {
    IputilsPingFactory factory(PingCommand{QStringLiteral("ip"), {"netns", "exec", client, "ping"}});
    std::unique_ptr<IcmpPing> ping = factory.create(host, PingSettings{});
    QStringList items;
    while (const std::optional<PingItem> item = async::waitFor(ping->next())) {
      if (item->reply) {
        items << (item->reply->timeMs >= 1 ? QStringLiteral("reply") : QStringLiteral("reply without time"));
      } else if (item->failure) {
        items << item->failure->toString().section(':', 0, 0);
      } else {
        items << QStringLiteral("summary %1/%2")
                     .arg(item->summary->transmitted.value_or(-1))
                     .arg(item->summary->received.value_or(-1));
      }
    }
    return items;
  }

  QString client;
  QString peer;
};

}  // namespace

TEST_F(Namespaces, ANeighbourThatAnswers) {
  EXPECT_EQ(check("10.99.0.2"), QStringList({"reply", "reply", "reply", "summary 3/3"}));
}

TEST_F(Namespaces, AnAbsentNeighbourIsUnreachable) {
  EXPECT_EQ(check("10.99.0.3"), QStringList({"Destination unreachable", "Destination unreachable",
                                             "Destination unreachable", "summary 3/0"}));
}

TEST_F(Namespaces, ANeighbourIgnoringEchoRequestsGivesOnlyTheSummary) {
  ASSERT_TRUE(run({"netns", "exec", peer, "sysctl", "-q", "-w", "net.ipv4.icmp_echo_ignore_all=1"}));
  EXPECT_EQ(check("10.99.0.2"), QStringList({"summary 3/0"}));
}

TEST_F(Namespaces, NoRouteIsAGeneralFailure) {
  EXPECT_EQ(check("192.0.2.1"), QStringList({"General failure", "summary -1/-1"}));
}
