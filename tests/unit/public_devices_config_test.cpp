/*
 * Tests for applyPublicDevicesConfig, which folds a list of device records into a JSON
 * configuration document: it fills the relay, lighthouse and exit-node lists, the static host map
 * destinations, the lighthouse names and the DNS addresses, and logs what it did. Each test builds
 * a Document, turns it into text with json, runs it through fold and compares the parsed result
 * and the captured log lines. An empty device list and badly shaped input give the input text back
 * unchanged.
 */
#include <gtest/gtest.h>

#include "config_manip/public_devices_config.h"
#include "support/log_lines.h"

using config_manip::applyPublicDevicesConfig;

namespace {

// Compact JSON text, the form applyPublicDevicesConfig takes and returns.
QString json(const Document& doc) {
  return QString::fromStdString(doc.dump());
}

// A round trip through the text form; Document::parse throws if the output is not JSON, which
// fails the test.
Document fold(const Document& doc, const PublicDevices& devices, LogLines& log) {
  return Document::parse(applyPublicDevicesConfig(json(doc), devices, log.callback()).toStdString());
}

// A device record with all three role flags false; keys in extra are added or overwrite the
// defaults, so each case states only what differs.
Document device(const char* ip, const char* name, Document extra = Document::object()) {
  Document d{{"ip", ip}, {"name", name}, {"user", "u"}, {"isLighthouse", false}, {"isRelay", false}, {"isExitNode", false}};
  for (auto& [key, value] : extra.items()) d[key] = value;
  return d;
}

}  // namespace

TEST(PublicDevicesConfig, FoldsRolesDestinationsNamesAndDns) {
  const Document doc{{"static_host_map", {{"10.0.0.50", {"198.51.100.1:4242"}}, {"10.0.0.1", {"old:4242"}}}},
                     {"lighthouse", {{"am_lighthouse", false}, {"hosts", {"10.0.0.99"}}, {"interval", 60}}},
                     {"relay", {{"am_relay", false}, {"relays", {"10.0.0.98"}}, {"use_relays", false}}}};
  const PublicDevices devices{
      device("10.0.0.1", "lh1", {{"isLighthouse", true}, {"isRelay", true}, {"publicHostname", "203.0.113.10, 203.0.113.11,"}, {"orlimoNode", 1}}),
      device("10.0.0.2", "lh2", {{"isLighthouse", true}, {"publicHostname", "lh2.example.com"}, {"port", 4243}}),
      device("10.0.0.3", "exit", {{"isExitNode", true}, {"isRelay", "true"}}),  // a text flag is no flag
      device("", "ghost", {{"isLighthouse", true}, {"isRelay", true}, {"isExitNode", true}}),
      Document("not a record"),
  };
  LogLines log;
  const Document out = fold(doc, devices, log);
  EXPECT_EQ(out["relay"].dump(), R"({"am_relay":false,"relays":["10.0.0.1"],"use_relays":false})");
  EXPECT_EQ(out["lighthouse"].dump(), R"({"am_lighthouse":false,"hosts":["10.0.0.1","10.0.0.2"],"interval":60})");
  EXPECT_EQ(out["static_host_map"].dump(),
            R"({"10.0.0.50":["198.51.100.1:4242"],"10.0.0.1":["203.0.113.10:4242","203.0.113.11:4242"],"10.0.0.2":["lh2.example.com:4243"]})");
  EXPECT_EQ(out["exit_nodes"], Document{"10.0.0.3"});
  EXPECT_EQ(out["tsrn_lighthouse_names"], (Document{"lh1", "lh2"}));
  // Only lh1 carries orlimoNode, so it alone gives a DNS address.
  EXPECT_EQ(out["tsrn_dns_addresses"], "10.0.0.1");
  EXPECT_EQ(log.lines, (QStringList{"Computed DNS addresses from orlimo nodes: 10.0.0.1",
                                    "Applied public devices config: 1 relays, 2 lighthouses, 1 exit nodes"}));
}

// Without brackets the address's own colons would be read as the port's: 2001:db8::1:4242 is
// another address, with port 4242.
TEST(PublicDevicesConfig, PublicIPv6AddressesGetBrackets) {
  LogLines log;
  const Document out = fold(Document::object(),
                            {device("10.0.0.1", "lh1", {{"isLighthouse", true}, {"publicHostname", "2001:db8::1, [2001:db8::2], lh.example.net"}})},
                            log);
  EXPECT_EQ(out["static_host_map"].dump(), R"({"10.0.0.1":["[2001:db8::1]:4242","[2001:db8::2]:4242","lh.example.net:4242"]})");
}

TEST(PublicDevicesConfig, CreatesMissingSectionsAndEmptiesRelays) {
  LogLines log;
  // With the sections missing, both are created with their am_ flags false and use_relays true. A
  // lighthouse with an empty name adds its ip to hosts but no entry to tsrn_lighthouse_names.
  const Document out = fold(Document{{"pki", "x"}}, {device("10.0.0.1", "", {{"isLighthouse", true}})}, log);
  EXPECT_EQ(out.dump(),
            R"({"pki":"x","relay":{"am_relay":false,"relays":[],"use_relays":true},"lighthouse":{"am_lighthouse":false,"hosts":["10.0.0.1"]},)"
            R"("exit_nodes":[],"tsrn_lighthouse_names":[]})");
}

TEST(PublicDevicesConfig, WithoutLighthousesKeepsHostsButClearsNames) {
  const Document doc{{"lighthouse", {{"hosts", {"10.0.0.1"}}}}, {"relay", {{"relays", {"10.0.0.5"}}}},
                     {"tsrn_lighthouse_names", {"lh1"}}, {"tsrn_dns_addresses", "10.0.0.1"}};
  LogLines log;
  const Document out = fold(doc, {device("10.0.0.7", "laptop")}, log);
  // With no lighthouse in the list, the old hosts are kept but the relays and names are emptied.
  // The DNS addresses stay because no device has an orlimo node.
  EXPECT_EQ(out["lighthouse"], doc["lighthouse"]);
  EXPECT_EQ(out["relay"]["relays"], Document::array());
  EXPECT_EQ(out["tsrn_lighthouse_names"], Document::array());
  EXPECT_EQ(out["tsrn_dns_addresses"], "10.0.0.1");
  EXPECT_EQ(log.lines, (QStringList{"Device list contains no lighthouse, keeping the existing lighthouse hosts",
                                    "Applied public devices config: 0 relays, 0 lighthouses, 0 exit nodes"}));
}

TEST(PublicDevicesConfig, EmptyListAndWrongShapesGiveTheInputBack) {
  // relay is a string, not an object, so the fold cannot apply to it.
  const QString input = json(Document{{"relay", "on"}});
  LogLines empty;
  EXPECT_EQ(applyPublicDevicesConfig(input, {}, empty.callback()), input);
  EXPECT_EQ(empty.lines, QStringList{"Empty public device list, keeping the existing configuration"});

  // The three bad inputs are relay as a string, static_host_map as an array and text that is not
  // JSON. Each comes back unchanged with exactly one error line.
  for (const QString& bad : {input, json(Document{{"static_host_map", {"x"}}}), QStringLiteral("nope")}) {
    LogLines log;
    EXPECT_EQ(applyPublicDevicesConfig(bad, {device("10.0.0.1", "lh", {{"isLighthouse", true}, {"publicHostname", "a"}})}, log.callback()), bad);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("Error applying public devices config: ")) << log.lines[0].toStdString();
  }
}
