// The reachability probe against real peers on loopback: UDP responders and a Nebula node.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <sys/resource.h>

#include "async/wait_for.h"
#include "config_manip/static_host_probe.h"
#include "config_manip/static_host_validation.h"
#include "document/document.h"
#include "platform/system_host_resolver.h"
#include "support/fake_host_resolver.h"
#include "support/log_lines.h"
#include "support/nebula_node.h"
#include "support/udp_responder.h"

using namespace std::chrono_literals;
using config_manip::pingNebula;
using config_manip::probeStaticHost;

namespace {

constexpr auto kShortTry = 250ms;

bool probe(HostResolver& resolver, const QString& destination) {
  return async::waitFor(probeStaticHost(resolver, destination, kShortTry));
}

// The message of the error pingNebula fails with; empty when it succeeds.
std::string pingError(HostResolver& resolver, const QString& destination) {
  try {
    async::waitFor(pingNebula(resolver, destination, kShortTry));
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

TEST(StaticHostProbe, SendsTheSeventeenByteDatagramAndCountsAnyAnswer) {
  SystemHostResolver resolver;
  UdpResponder answering;
  EXPECT_TRUE(probe(resolver, answering.destination()));
  ASSERT_EQ(answering.received(), 1);
  EXPECT_EQ(answering.datagrams().first().toHex(' '), QByteArray("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"));

  // An answer from another of the node's addresses counts: the socket is not connected.
  UdpResponder otherAddress(UdpResponder::Behaviour{1, QHostAddress("127.0.0.2")});
  EXPECT_TRUE(probe(resolver, otherAddress.destination()));
}

TEST(StaticHostProbe, ThreeTriesBackToBack) {
  SystemHostResolver resolver;
  UdpResponder third(UdpResponder::answeringFrom(3));
  EXPECT_TRUE(probe(resolver, third.destination()));
  EXPECT_EQ(third.received(), 3);

  UdpResponder fourth(UdpResponder::answeringFrom(4));
  UdpResponder silent(UdpResponder::silent());
  EXPECT_FALSE(probe(resolver, silent.destination()));
  EXPECT_FALSE(probe(resolver, fourth.destination()));
  EXPECT_EQ(silent.received(), 3);
  EXPECT_EQ(fourth.received(), 3);
}

// Each try waits its whole limit: a timer that ends a wait early gives a slow host up too soon.
TEST(StaticHostProbe, ASilentHostIsGivenUpOnlyAfterThreeWholeTries) {
  SystemHostResolver resolver;
  UdpResponder silent(UdpResponder::silent());
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_FALSE(probe(resolver, silent.destination()));
  EXPECT_GE(elapsed.elapsed(), 3 * kShortTry.count());
}

TEST(StaticHostProbe, ARealNebulaNodeAnswers) {
  NebulaNode node;
  SystemHostResolver resolver;
  EXPECT_EQ(pingError(resolver, node.destination()), "") << node.output().toStdString();
  EXPECT_TRUE(probe(resolver, node.destination()));
}

TEST(StaticHostProbe, IPv6DestinationsInBrackets) {
  QUdpSocket check;
  if (!check.bind(QHostAddress::LocalHostIPv6, 0)) GTEST_SKIP() << "no IPv6 loopback here";
  SystemHostResolver resolver;
  UdpResponder v6(UdpResponder::answering(), QHostAddress::LocalHostIPv6);
  EXPECT_EQ(v6.destination(), QStringLiteral("[::1]:%1").arg(v6.port()));
  EXPECT_TRUE(probe(resolver, v6.destination()));
}

TEST(StaticHostProbe, NamesAreLookedUpAndBadDestinationsFail) {
  UdpResponder answering;
  const QString port = QString::number(answering.port());
  FakeHostResolver resolver;
  resolver.answer("lh.test", {"127.0.0.1", "::1"});
  resolver.answer("nothing.test", {});
  resolver.answer("slow.test", {"127.0.0.1"}, 2s);
  resolver.fail("gone.test", "Host not found");

  EXPECT_EQ(pingError(resolver, "lh.test:" + port), "");
  EXPECT_EQ(pingError(resolver, "nothing.test:" + port), "Failed to resolve host: nothing.test");
  EXPECT_EQ(pingError(resolver, "gone.test:" + port), "Host not found");
  EXPECT_NE(pingError(resolver, "slow.test:" + port), "");  // the look-up counts against the try's limit
  EXPECT_EQ(pingError(resolver, "   "), "Invalid target format. Expected host:port");
  for (const char* port : {"abc", "70000", "0", "-1"}) {
    EXPECT_EQ(pingError(resolver, QStringLiteral("127.0.0.1:") + port), "Invalid port number") << port;
  }
  EXPECT_EQ(answering.received(), 1);
  EXPECT_FALSE(probe(resolver, "127.0.0.1:notaport"));
}

// A map of thousands of destinations must not run the process out of file descriptors: every
// probe beyond the limit would fail to bind and its destination be pruned although it answers.
TEST(StaticHostProbe, ManyDestinationsStayWithinTheOpenFileLimit) {
  // Answers come late, so that all probes are under way at once (as on a real network).
  UdpResponder answering(UdpResponder::answeringAfter(300));
  FakeHostResolver resolver;
  Document map = Document::object();
  constexpr int kDestinations = 600;
  for (int i = 0; i < kDestinations; ++i) {
    const QString name = QStringLiteral("node%1.test").arg(i);
    resolver.answer(name, {"127.0.0.1"});
    map[QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1).toStdString()] =
        Document{(name + ':' + QString::number(answering.port())).toStdString()};
  }
  const QString json = QString::fromStdString(Document{{"static_host_map", map}}.dump());

  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  const rlim_t open = static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd")).count());
  rlimit lowered = original;
  lowered.rlim_cur = open + 100;  // far fewer than the destinations
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  auto run = [&](int maxOpenSockets) {
    LogLines log;
    config_manip::ProbeSettings settings{1000ms, maxOpenSockets};
    async::waitFor(config_manip::validateStaticHosts(resolver, settings, json, log.callback()));
    return log.starting(QStringLiteral("Static host validation completed: "));
  };
  const QStringList bounded = run(50);
  const QStringList unbounded = run(100000);
  setrlimit(RLIMIT_NOFILE, &original);

  EXPECT_EQ(bounded, QStringList{"Static host validation completed: 600 Nebula IP(s) with reachable hosts, 0 completely unreachable"});
  // Without the bound the same map comes out wrongly pruned: the fixture does exhaust the limit.
  ASSERT_EQ(unbounded.size(), 1);
  EXPECT_NE(unbounded.first(), bounded.first());
}
