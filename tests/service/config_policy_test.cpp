// What the service lets a client's configuration make Nebula do: the documents the app really
// hands over pass; paths for key material, listeners beyond the tunnel, privileged ports and
// routes that leave the mesh are refused with a reason the app can show.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "errors.h"
#include "service_fixture.h"
#include "support/fake_host_resolver.h"
#include "support/lab_mesh.h"
#include "support/lab_road.h"
#include "support/log_lines.h"
#include "tunnel/config_policy.h"

using namespace service_test;
using namespace std::chrono_literals;

namespace {

// The document a connect hands to the service: the configuration text imported as the app
// does, then the whole connect pipeline (names answered by a fixed table, probes cut short).
Json processed(const QByteArray& imported, const std::optional<QString>& exitNode) {
  // Fresh settings for each call, so the imports processed in one test never see each other's
  // saved configuration.
  TempSettings settings;
  // The text is saved and then read back through loadSavedConfig, so the pipeline gets the
  // configuration as the app stores it, not the raw bytes.
  ConfigService::saveConfig(settings.store, QString::fromUtf8(imported));
  FakeHostResolver resolver;
  // Fixed answers for the lighthouse name and localhost keep the pipeline's name lookups off the
  // network and make them give the same result each run.
  resolver.answer(QStringLiteral("lh1.example.net"), {QStringLiteral("198.51.100.7")});
  resolver.answer(QStringLiteral("localhost"), {QStringLiteral("127.0.0.1")});
  config_manip::ProcessingSettings processing;
  processing.probe.tryLimit = 100ms;
  LogLines log;
  const QString out = async::waitFor(config_manip::applyAllConfigProcessing(
      settings.store, resolver, processing, *ConfigService::loadSavedConfig(settings.store), exitNode, log.callback()));
  // Parsed the way the service parses what it receives, so checkPolicy sees the same Json a
  // connect would deliver.
  return tunnel_config::parse(out.toUtf8());
}

// Shaped as PEM text but with a body that is no real certificate. The minimal case below is
// accepted with it, so checkPolicy asks for inline PEM text, not a valid certificate.
const char* const kPem = "-----BEGIN NEBULA CERTIFICATE-----\nAAAA\n-----END NEBULA CERTIFICATE-----\n";

TEST(ConfigPolicyTest, PassesTheDocumentsTheAppHandsOverAndRefusesWhatReachesBeyondTheTunnel) {
  QTemporaryDir labDir;
  ASSERT_TRUE(labDir.isValid());
  // The lab road's device configuration is written into labDir, so the certificates are made there
  // first.
  lab_mesh::makeCertificates(labDir.path());
  const Json device = processed(readFile(testFixturePath(QStringLiteral("device.yaml"))), QStringLiteral("10.42.0.9"));
  const Json loopback = processed(readFile(testFixturePath(QStringLiteral("cross/loopback_mesh.yaml"))), std::nullopt);
  const Json lab = processed(readFile(lab_road::writeDeviceConfig(labDir.path())), std::nullopt);
  // Only the server's keys and PEM: every section Nebula reads comes from the import's defaults.
  const Json minimal = processed(QByteArray("pki: {ca: \"") + kPem + "\", cert: \"" + kPem + "\", key: \"" + kPem +
                                     "\"}\ntsrn_ip_range: 10.42.0.0/16\n",
                                 std::nullopt);
  // The defaults give the listen port as the text "4242", so the policy must read ports given as
  // text. The "1024" and "443" cases below depend on this too.
  ASSERT_EQ(minimal["listen"]["port"], "4242") << "the defaults' port is text";

  // Shared tails of the refusal messages. Each expected refusal is a field-specific prefix plus
  // one of these, compared character for character, so any wording change in the policy must be
  // matched here.
  const std::string outside =
      " must be on loopback (127.0.0.1, ::1) or this device's mesh address (inside tsrn_ip_range: 10.42.0.0/16), not ";
  const std::string privileged = " is a privileged port; use 0 (any free port) or a port from 1024 to 65535";
  const std::string pathless = " itself (PEM text); the path of a file is not accepted";
  const std::string viaMesh = "tun.unsafe_routes: each route must go via a mesh address inside tsrn_ip_range ";
  const std::string insideMesh = "tun.routes: each route must lie inside tsrn_ip_range (10.42.0.0/16), not ";
  // document refers to one of the four base documents. The loop copies it before patching, so
  // every case starts from an unchanged base.
  struct Case {
    const char* what;
    const Json& document;
    const char* change;   // a JSON merge patch (null removes a key)
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"the fixture device, processed with an exit node", device, "{}", ""},
      {"the loopback mesh of the cross build, processed", loopback, "{}", ""},
      {"the end-to-end road's device, processed", lab, "{}", ""},
      {"a document with the import's defaults only", minimal, "{}", ""},
      {"the exit node's routes: everything via a mesh address", device,
       R"({"tun":{"unsafe_routes":[{"route":"0.0.0.0/1","via":"10.42.0.9"},{"route":"128.0.0.0/1","via":"10.42.0.9","mtu":1300}]}})",
       ""},
      {"an MTU for part of the mesh", device, R"({"tun":{"routes":[{"mtu":8800,"route":"10.42.1.0/24"}]}})", ""},
      {"a device's own sshd section (the service puts its own in place)", device,
       R"({"sshd":{"enabled":true,"listen":"0.0.0.0:22","host_key":"/etc/ssh/ssh_host_ed25519_key"}})", ""},
      {"prometheus on loopback", device, R"({"stats":{"type":"prometheus","listen":"[::1]:9100"}})", ""},
      {"prometheus on the mesh address", device, R"({"stats":{"type":"prometheus","listen":"10.42.0.2:9100"}})", ""},
      {"graphite on the mesh", device, R"({"stats":{"type":"graphite","host":"10.42.0.1:2003"}})", ""},
      {"statistics off", device, R"({"stats":{"type":"","listen":"0.0.0.0:80"}})", ""},
      {"the lighthouse's DNS server on the mesh address", device,
       R"({"lighthouse":{"serve_dns":true,"dns":{"host":"10.42.0.2","port":5353}}})", ""},
      {"a DNS section that is not served", device, R"({"lighthouse":{"dns":{"host":"0.0.0.0","port":53}}})", ""},
      {"any free listen port", device, R"({"listen":{"port":0}})", ""},
      {"the lowest unprivileged listen port", device, R"({"listen":{"port":"1024"}})", ""},

      {"the CA as the path of a file", device, R"({"pki":{"ca":"/etc/shadow"}})", "pki.ca must be the CA certificate" + pathless},
      {"the key from /dev/zero", device, R"({"pki":{"key":"/dev/zero"}})", "pki.key must be the key" + pathless},
      {"a certificate that is no text", device, R"({"pki":{"cert":7}})", "pki.cert must be the certificate" + pathless},
      {"no pki section", device, R"({"pki":null})", "pki.ca must be the CA certificate" + pathless},
      {"prometheus on every interface", device, R"({"stats":{"type":"prometheus","listen":"0.0.0.0:9100"}})",
       "stats.listen" + outside + "\"0.0.0.0\""},
      {"prometheus on a privileged port", device, R"({"stats":{"type":"prometheus","listen":"127.0.0.1:80"}})",
       "the port of stats.listen 80" + privileged},
      {"graphite to another machine", device, R"({"stats":{"type":"graphite","host":"203.0.113.9:2003"}})",
       "stats.host" + outside + "\"203.0.113.9\""},
      {"statistics of an unknown kind", device, R"({"stats":{"type":"statsd"}})",
       "stats.type must be prometheus or graphite, not \"statsd\""},
      {"the DNS server with Nebula's defaults", device, R"({"lighthouse":{"serve_dns":"yes"}})",
       "lighthouse.dns.host" + outside + "every interface"},
      {"the DNS server on loopback, port 53", device, R"({"lighthouse":{"serve_dns":true,"dns":{"host":"127.0.0.1"}}})",
       "lighthouse.dns.port 53" + privileged},
      {"a privileged listen port", device, R"({"listen":{"port":123}})", "listen.port 123" + privileged},
      {"a privileged listen port as text", device, R"({"listen":{"port":"443"}})", "listen.port 443" + privileged},
      {"a listen port past the last", device, R"({"listen":{"port":65536}})", "listen.port must be a port number"},
      {"half the internet via the LAN's router", device,
       R"({"tun":{"unsafe_routes":[{"route":"0.0.0.0/1","via":"192.168.1.1"}]}})",
       viaMesh + "(10.42.0.0/16), not \"192.168.1.1\""},
      {"a route with no way", device, R"({"tun":{"unsafe_routes":[{"route":"0.0.0.0/1"}]}})",
       viaMesh + "(10.42.0.0/16), not \"\""},
      {"a route that is no network", device, R"({"tun":{"unsafe_routes":[{"route":"all","via":"10.42.0.9"}]}})",
       "tun.unsafe_routes: each entry needs a route (a network such as 0.0.0.0/1)"},
      {"routes that are no list", device, R"({"tun":{"unsafe_routes":"0.0.0.0/0"}})",
       "tun.unsafe_routes must be a list of routes"},
      {"exit routes without the mesh's range", device,
       R"({"tsrn_ip_range":null,"tun":{"unsafe_routes":[{"route":"0.0.0.0/1","via":"10.42.0.9"}]}})",
       viaMesh + "(none given), not \"10.42.0.9\""},
      {"a mesh route for the whole internet", device, R"({"tun":{"routes":[{"mtu":1300,"route":"0.0.0.0/0"}]}})",
       insideMesh + "\"0.0.0.0/0\""},
      {"a mesh route wider than the mesh", device, R"({"tun":{"routes":[{"mtu":1300,"route":"10.0.0.0/8"}]}})",
       insideMesh + "\"10.0.0.0/8\""},
  };
  // SCOPED_TRACE labels any failure inside the loop with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json document = c.document;
    // Under merge_patch, null removes a key. So "pki":null drops the whole section, and pki.ca,
    // the first field checked, is the one reported.
    document.merge_patch(Json::parse(c.change));
    // Only ConfigError is caught. Any other exception leaves the loop and fails the test. A
    // refusal must equal what() exactly, and an accepted document must have an empty expected
    // refusal.
    try {
      tunnel_config::checkPolicy(document);
      EXPECT_EQ(c.refusal, "") << "accepted";
    } catch (const tunnel_config::ConfigError& error) {
      EXPECT_EQ(error.what(), c.refusal);
    }
  }
}

// Runs a whole service through ServiceFixture, so a refusal is seen through the client just as the
// app would see it.
class ConfigPolicyServiceTest : public ServiceFixture {};

TEST_F(ConfigPolicyServiceTest, ARefusedDocumentReachesTheAppWithItsReasonAndNebulaNeverRuns) {
  NebulaNode lighthouse;
  Json config = deviceConfig(lighthouse, workDir.path());
  // Replaces the inline key with a file path, one of the refusals listed above, to follow it
  // through a real request.
  config["pki"]["key"] = workDir.filePath("laptop.key").toStdString();
  try {
    // waitFor rethrows the service's error here. Reaching the next line means the connect was
    // accepted.
    async::waitFor(client->connect(text(config)));
    ADD_FAILURE() << "a key given as a path was accepted";
  } catch (const ServiceRequestError& error) {
    // The policy's message comes back under the generic REQUEST_FAILED code, prefixed with
    // "Invalid configuration: ".
    EXPECT_EQ(error.code(), "REQUEST_FAILED");
    EXPECT_EQ(error.message(),
              "Invalid configuration: pki.key must be the key itself (PEM text); the path of a file is not accepted");
  }
  // A disconnected status and a process id of 0 together show that the tunnel program was never
  // started for the refused document.
  EXPECT_EQ(tunnelStatus(), TunnelRunner::Status::disconnected);
  EXPECT_EQ(daemon->tunnel().processId(), 0);
  EXPECT_FALSE(QFileInfo::exists(stateDir.filePath("last-config.json"))) << "auto-connect would bring it back";
}

}  // namespace
