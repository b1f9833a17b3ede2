// The background service's parts that clients see through the API: the bounded tunnel log, the
// tunnel table mapped from Nebula's host map, and the secret comparison.
#include <gtest/gtest.h>

#include "state/service_state.h"
#include "tunnel/log_ring.h"
#include "tunnel/tunnel_table.h"

namespace {

using Json = nlohmann::ordered_json;

TEST(LogRingTest, KeepsWholeLinesWithinItsLineAndByteLimits) {
  LogRing ring({.maxLines = 4, .maxBytes = 20, .maxLineBytes = 8});
  ring.appendOutput("one\ntw");
  EXPECT_EQ(ring.text(), "one");  // a line is kept once its end arrives
  ring.appendOutput("o\r\nthree\n");
  EXPECT_EQ(ring.text(), "one\ntwo\nthree");
  ring.appendOutput("a-line-far-too-long\n");  // cut at the line limit
  EXPECT_EQ(ring.text(), "one\ntwo\nthree\na-line-f");
  ring.appendOutput("no-end-in-sight");  // an endless line is cut into pieces, not buffered forever
  ring.appendOutput("xy\n");            // byte limit: the oldest lines go until it fits
  EXPECT_EQ(ring.text(), "no-end-i\nn-sightx");
  EXPECT_EQ(ring.byteCount(), 16);
  ring.appendOutput("1\n2\n3\n");  // line limit
  EXPECT_EQ(ring.text(), "n-sightx\n1\n2\n3");
  ring.appendOutput("partial");
  ring.flushPartial();  // the process ended without a last line end
  EXPECT_TRUE(ring.text().endsWith("\npartial"));
}

TEST(LogRingTest, ANewTunnelShrinksAFullLogSoThatCountingClientsReadItAgain) {
  LogRing ring({.maxLines = 100, .maxBytes = 1 << 20, .maxLineBytes = 100});
  for (int i = 0; i < 40; ++i) ring.appendLine("line " + QByteArray::number(i));
  ring.compactForNewTunnel();
  EXPECT_EQ(ring.lineCount(), 40) << "a short log is left alone";
  for (int i = 40; i < 300; ++i) ring.appendLine("line " + QByteArray::number(i));
  EXPECT_EQ(ring.lineCount(), 100);
  ring.compactForNewTunnel();
  EXPECT_EQ(ring.lineCount(), 25);
  EXPECT_TRUE(ring.text().startsWith("line 275\n"));
}

TEST(TunnelTableTest, MapsTheHostMapToTheEntriesTheDevicesTabReads) {
  const QByteArray hostMap = R"([
    {"vpnIp":"10.42.0.1","currentRemote":{"ip":"192.0.2.7","port":4242},"currentRelaysToMe":[]},
    {"vpnIp":"10.42.0.9","currentRemote":null,"currentRelaysToMe":["10.42.0.1"]},
    {"vpnIp":"10.42.0.5","currentRemote":{"ip":"2001:db8::5","port":4243}},
    {"localIndex":1},
    "junk"
  ])";
  const Json config = Json::parse(R"({
    "static_host_map": {"10.42.0.1": ["192.0.2.7:4242"], "10.42.0.5": ["lh5.example:4243"]},
    "tsrn_static_host_hostnames": {"10.42.0.1": ["lh.example:4242"], "10.42.0.5": ["lh5.example:4243"]}
  })");
  const Json table = tunnel_table::fromHostMap(hostMap, config);
  EXPECT_EQ(table.dump(), Json::parse(R"({"tunnels":[
    {"vpnIp":"10.42.0.1","direct":true,"currentRemote":"192.0.2.7:4242","relays":[],
     "staticHostname":"lh.example","resolvedAddress":"192.0.2.7"},
    {"vpnIp":"10.42.0.9","direct":false,"currentRemote":"","relays":["10.42.0.1"],
     "staticHostname":"","resolvedAddress":""},
    {"vpnIp":"10.42.0.5","direct":true,"currentRemote":"[2001:db8::5]:4243","relays":[],
     "staticHostname":"lh5.example","resolvedAddress":""}
  ]})").dump());
}

TEST(TunnelTableTest, ConsoleComplaintsAreNotATable) {
  // The console exits with status 0 whatever happens; only its text tells.
  for (const char* output : {"did not understand: list-hostmap", "", "{\"vpnIp\":\"10.0.0.1\"}"}) {
    EXPECT_THROW(tunnel_table::fromHostMap(output, Json::object()), std::runtime_error) << output;
  }
}

TEST(SecretTest, ComparesWholeTextsAndAcceptsOnlyReasonableSecrets) {
  EXPECT_TRUE(constantTimeEquals("k3LrT9aQz0XbW2cV", "k3LrT9aQz0XbW2cV"));
  EXPECT_FALSE(constantTimeEquals("k3LrT9aQz0XbW2cV", "k3LrT9aQz0XbW2cW"));
  EXPECT_FALSE(constantTimeEquals("k3LrT9aQz0XbW2cV", "k3LrT9aQz0XbW2c"));
  EXPECT_FALSE(constantTimeEquals("", "k3LrT9aQz0XbW2cV"));
  EXPECT_TRUE(ServiceState::isAcceptableSecret("k3LrT9aQz0XbW2cVn8YsE4uPf6HgJ1mD"));
  EXPECT_FALSE(ServiceState::isAcceptableSecret("short"));
  EXPECT_FALSE(ServiceState::isAcceptableSecret("with a space in the middle of it"));
  EXPECT_FALSE(ServiceState::isAcceptableSecret("line\nbreak-in-the-secret-text"));
}

}  // namespace
