// Pruning of static hosts by the reachability probe, against UDP responders on loopback.
#include <gtest/gtest.h>

#include "async/wait_for.h"
#include "config_manip/static_host_validation.h"
#include "document/document.h"
#include "platform/system_host_resolver.h"
#include "support/log_lines.h"
#include "support/udp_responder.h"

using namespace std::chrono_literals;

namespace {

// Serializes a document exactly as validate sends it in, so a test can check that an untouched
// configuration comes back byte for byte.
QString json(const Document& doc) {
  return QString::fromStdString(doc.dump());
}

// Runs the whole validation with the real resolver and a 250 ms limit per try, so a silent
// destination costs three whole tries, about 750 ms, before it counts as unreachable; blocks until
// the future settles, returns the resulting JSON text and leaves every log line in log.
QString validate(const Document& doc, LogLines& log) {
  SystemHostResolver resolver;
  return async::waitFor(config_manip::validateStaticHosts(resolver, config_manip::ProbeSettings{250ms}, json(doc), log.callback()));
}

// A responder's destination as the host:port text that a static_host_map entry holds.
std::string d(const UdpResponder& responder) {
  return responder.destination().toStdString();
}

}  // namespace

TEST(StaticHostValidation, KeepsOnlyTheAnsweringDestinationOfAnEntry) {
  UdpResponder up;
  UdpResponder down(UdpResponder::silent());
  // One answering and one silent destination under the same address: only the silent one goes, and
  // the entry keeps one of its two.
  const Document doc{{"static_host_map", {{"10.0.0.1", {d(up), d(down)}}}}};
  LogLines log;
  const Document out = Document::parse(validate(doc, log).toStdString());
  EXPECT_EQ(out["static_host_map"], (Document{{"10.0.0.1", {d(up)}}}));
  const QString u = up.destination();
  const QString s = down.destination();
  // The whole log in order: a failure line per silent destination, the per-entry "Updated" count,
  // the totals, then the kept and the removed lists.
  EXPECT_EQ(log.lines, (QStringList{"Validating 1 static host entries...",
                                    "✗ 10.0.0.1 -> " + s + " did not answer a nebula handshake probe",
                                    "Updated 10.0.0.1: 1/2 hosts reachable",
                                    "Removed 1 unreachable host(s) from static_host_map",
                                    "Static host validation completed: 1 Nebula IP(s) with reachable hosts, 0 completely unreachable",
                                    "--- Kept Hosts ---", "  10.0.0.1: " + u,
                                    "--- Removed Hosts ---", "  10.0.0.1: " + s}));
}

TEST(StaticHostValidation, ASilentMeshAddressLeavesTheMapTheRelaysAndTheLighthouses) {
  UdpResponder up;
  UdpResponder third(UdpResponder::answeringFrom(3));  // answers on the last try: reachable
  UdpResponder down(UdpResponder::silent());
  const Document doc{
      {"static_host_map", {{"10.0.0.1", {d(up), d(third)}}, {"10.0.0.2", {d(down), "127.0.0.1:notaport"}}, {"10.0.0.3", {d(up)}}}},
      {"relay", {{"am_relay", false}, {"relays", {"10.0.0.2", "10.0.0.3"}}, {"use_relays", true}}},
      {"lighthouse", {{"am_lighthouse", false}, {"hosts", {"10.0.0.1", "10.0.0.2"}}}}};
  LogLines log;
  const Document out = Document::parse(validate(doc, log).toStdString());
  EXPECT_EQ(out["static_host_map"].dump(), Document({{"10.0.0.1", {d(up), d(third)}}, {"10.0.0.3", {d(up)}}}).dump());
  EXPECT_EQ(out["relay"]["relays"], (Document{"10.0.0.3"}));
  EXPECT_EQ(out["lighthouse"]["hosts"], (Document{"10.0.0.1"}));
  // The same destination under two addresses is probed once.
  EXPECT_EQ(up.received(), 1);
  EXPECT_TRUE(log.has("Marking 10.0.0.2 as completely unreachable (no valid hosts)"));
  EXPECT_TRUE(log.has("Removed 2 unreachable host(s) from static_host_map"));
  EXPECT_TRUE(log.has("Removed 1 completely unreachable IP(s) from relay list"));
  EXPECT_TRUE(log.has("Removed 1 completely unreachable IP(s) from lighthouse hosts"));
  EXPECT_TRUE(log.has("Static host validation completed: 2 Nebula IP(s) with reachable hosts, 1 completely unreachable"));
  // The removed list joins an entry's dropped destinations with ", ", the unparsable one included.
  EXPECT_TRUE(log.has("  10.0.0.2: " + down.destination() + ", 127.0.0.1:notaport"));
  EXPECT_EQ(log.starting("Updated ").size(), 0);  // entries that answered in full keep their value
}

TEST(StaticHostValidation, NothingAnsweringKeepsTheDocument) {
  UdpResponder down(UdpResponder::silent());
  const Document doc{{"static_host_map", {{"10.0.0.1", {d(down)}}, {"10.0.0.2", Document::array()}}},
                     {"relay", {{"relays", {"10.0.0.1"}}}}};
  LogLines log;
  EXPECT_EQ(validate(doc, log), json(doc));
  EXPECT_EQ(log.lines, (QStringList{"Validating 2 static host entries...",
                                    "No static host answered a probe, assuming a local network issue and keeping the configuration unchanged"}));
}

TEST(StaticHostValidation, NothingToValidateAndWrongShapes) {
  // A missing, null or empty map gives the input back with one log line and no probing.
  for (const Document& doc : {Document::object(), Document{{"static_host_map", nullptr}}, Document{{"static_host_map", Document::object()}}}) {
    LogLines log;
    EXPECT_EQ(validate(doc, log), json(doc));
    EXPECT_EQ(log.lines, QStringList{"No static hosts to validate"});
  }
  UdpResponder up;
  UdpResponder down(UdpResponder::silent());
  // Wrong shapes: an entry that is a string rather than an array, relays given as a string,
  // lighthouse hosts given as a number. Each yields the input unchanged and exactly one error
  // line.
  for (const Document& bad : {Document{{"static_host_map", {{"10.0.0.1", d(up)}}}},
                              Document{{"static_host_map", {{"10.0.0.1", {d(up)}}, {"10.0.0.2", {d(down)}}}}, {"relay", {{"relays", "10.0.0.2"}}}},
                              Document{{"static_host_map", {{"10.0.0.1", {d(up)}}}}, {"lighthouse", {{"hosts", 5}}}}}) {
    LogLines log;
    EXPECT_EQ(validate(bad, log), json(bad));
    EXPECT_EQ(log.starting("Error validating static hosts: ").size(), 1) << bad.dump();
  }
}
