// The cheap steps of the connect pipeline: exit node, DNS servers, firewall rules, relay switch.
#include <gtest/gtest.h>

#include "config_manip/dns_addresses.h"
#include "config_manip/exit_node.h"
#include "config_manip/firewall_rules.h"
#include "config_manip/relay_settings.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/log_lines.h"
#include "support/temp_settings.h"

using namespace config_manip;

namespace {

QString json(const Document& doc) {
  return QString::fromStdString(doc.dump());
}

Document parse(const QString& text) {
  return Document::parse(text.toStdString());
}

// Builds a rule whose keys stand in the order port, proto, host; the dump check in the firewall
// test depends on that order.
Document rule(const char* proto, const char* host) {
  return Document{{"port", "any"}, {"proto", proto}, {"host", host}};
}

}  // namespace

TEST(ExitNodeStep, SetsOrRemovesTheRoute) {
  const Document doc{{"pki", {{"ca", "x"}}}, {"tsrn_config_via_ip", "10.0.0.8"}};
  LogLines log;
  // A given address is written as tsrn_config_via_ip, replacing the one already there.
  const Document set = parse(applyExitNodeConfig(json(doc), QStringLiteral("10.0.0.5"), log.callback()));
  EXPECT_EQ(set["tsrn_config_via_ip"], "10.0.0.5");
  EXPECT_EQ(log.lines, QStringList{"Applying exit node configuration: 10.0.0.5"});

  // An absent value, an empty text and "nil" in any letter case all mean no exit node: the key is
  // removed and the rest of the document, such as pki, is kept.
  for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("nil"),
                                             std::optional<QString>("NiL")}) {
    LogLines cleared;
    const Document out = parse(applyExitNodeConfig(json(doc), none, cleared.callback()));
    EXPECT_FALSE(out.contains("tsrn_config_via_ip"));
    EXPECT_EQ(out["pki"], doc["pki"]);
    EXPECT_EQ(cleared.lines, QStringList{"No exit node configured, using default routing"});
  }
}

TEST(ConfigSteps, TextThatIsNotAnObjectPassesEveryStepUnchanged) {
  TempSettings settings;
  // Text that does not parse and a JSON array are both returned unchanged by each step; each step
  // logs exactly one error line, in the order the steps are called.
  for (const QString& input : {QStringLiteral("not json"), QStringLiteral("[1,2]")}) {
    LogLines log;
    EXPECT_EQ(applyExitNodeConfig(input, QStringLiteral("10.0.0.1"), log.callback()), input);
    EXPECT_EQ(applyDNSAddresses(settings.store, input, log.callback()), input);
    EXPECT_EQ(applyFirewallRules(settings.store, input, log.callback()), input);
    EXPECT_EQ(applyRelaySettings(settings.store, input, log.callback()), input);
    ASSERT_EQ(log.lines.size(), 4);
    EXPECT_TRUE(log.lines[0].startsWith("Error applying exit node config: "));
    EXPECT_TRUE(log.lines[1].startsWith("Error applying DNS addresses: "));
    EXPECT_TRUE(log.lines[2].startsWith("Error applying firewall rules: "));
    EXPECT_TRUE(log.lines[3].startsWith("Error applying relay settings: "));
  }
}

TEST(DnsStep, CachedOrlimoNodesWinOverEverything) {
  TempSettings settings;
  // All three entries are marked orlimoNode, yet only two addresses are expected.
  ConfigService::saveCachedPublicDevices(settings.store, {Document{{"ip", "10.0.0.9"}, {"orlimoNode", 1}},
                                                          Document{{"ip", "10.0.0.2"}, {"orlimoNode", 1}},
                                                          Document{{"ip", "10.0.0.5"}, {"orlimoNode", 1}}});
  const Document doc{{"tsrn_dns_addresses", "10.9.9.9"}, {"lighthouse", {{"hosts", {"10.0.0.1"}}}}};
  LogLines log;
  const Document out = parse(applyDNSAddresses(settings.store, json(doc), log.callback()));
  // The expected list matches the two lowest addresses in numeric order: from 9, 2 and 5 it keeps
  // 2 and 5. Both the existing tsrn_dns_addresses and the lighthouses are ignored.
  EXPECT_EQ(out["tsrn_dns_addresses"], "10.0.0.2,10.0.0.5");
  EXPECT_EQ(log.lines, QStringList{"DNS addresses from orlimo nodes: 10.0.0.2,10.0.0.5"});
}

TEST(DnsStep, KeepsExistingThenBootstrapsFromLighthousesThenLeavesAlone) {
  TempSettings settings;  // no cached device list
  const Document lighthouses{{"lighthouse", {{"hosts", {"10.0.0.30", "10.0.0.4", "10.0.0.12"}}}}};

  Document existing = lighthouses;
  existing["tsrn_dns_addresses"] = "10.9.9.9";
  LogLines keep;
  // With no cached devices, an existing non-empty value wins over the lighthouses, and the text
  // comes back exactly as given.
  EXPECT_EQ(applyDNSAddresses(settings.store, json(existing), keep.callback()), json(existing));
  EXPECT_EQ(keep.lines, QStringList{"No cached orlimo node found, keeping existing DNS addresses: 10.9.9.9"});

  LogLines boot;
  EXPECT_EQ(parse(applyDNSAddresses(settings.store, json(lighthouses), boot.callback()))["tsrn_dns_addresses"], "10.0.0.4,10.0.0.12");
  EXPECT_EQ(boot.lines, QStringList{"No cached device list, bootstrapping DNS from lighthouses: 10.0.0.4,10.0.0.12"});

  // An empty text counts as no addresses.
  const Document empty{{"tsrn_dns_addresses", ""}};
  LogLines none;
  // With an empty value and no lighthouses, nothing is known, so the document comes back
  // unchanged.
  EXPECT_EQ(applyDNSAddresses(settings.store, json(empty), none.callback()), json(empty));
  EXPECT_EQ(none.lines, QStringList{"No orlimo node DNS addresses known, DNS will be left untouched"});

  LogLines broken;
  // hosts given as a text instead of a list makes the step fail; it logs an error and returns its
  // input unchanged.
  const Document badLighthouse{{"lighthouse", {{"hosts", "10.0.0.1"}}}};
  EXPECT_EQ(applyDNSAddresses(settings.store, json(badLighthouse), broken.callback()), json(badLighthouse));
  ASSERT_EQ(broken.lines.size(), 1);
  EXPECT_TRUE(broken.lines[0].startsWith("Error applying DNS addresses: "));
}

TEST(FirewallStep, LighthousesThenAllowedDevicesInOrder) {
  TempSettings settings;
  AllowedDevices allowed;
  allowed["laptop"] = true;
  allowed["phone"] = false;
  allowed["nas"] = true;
  ConfigService::saveAllowedDevices(settings.store, allowed);
  const Document doc{{"firewall",
                      {{"conntrack", {{"tcp_timeout", "1m"}}},
                       {"inbound", {rule("any", "any")}},
                       {"inbound_action", "reject"},
                       {"outbound", Document::array()},
                       {"outbound_action", "drop"}}},
                     {"tsrn_lighthouse_names", {"lh1", "lh2"}}};
  LogLines log;
  const Document out = parse(applyFirewallRules(settings.store, json(doc), log.callback()));
  // Inbound is rebuilt from scratch: the icmp rule first, then each lighthouse name, then each
  // allowed device in saved order. phone is false and gets no rule, and the imported any-any
  // inbound rule is gone.
  const Document expectedInbound{rule("icmp", "any"), rule("any", "lh1"), rule("any", "lh2"), rule("any", "laptop"), rule("any", "nas")};
  EXPECT_EQ(out["firewall"]["inbound"], expectedInbound);
  // Outbound is replaced by a single rule that allows everything, even though it was empty.
  EXPECT_EQ(out["firewall"]["outbound"], Document{rule("any", "any")});
  // The rest of the section stays, in its place; rule keys stand in the order port, proto, host.
  EXPECT_EQ(out["firewall"]["conntrack"], doc["firewall"]["conntrack"]);
  EXPECT_EQ(out["firewall"]["inbound_action"], "reject");
  // Compares the dumped text, so the key order inside the icmp rule is checked as well.
  EXPECT_EQ(out["firewall"].dump().find(R"({"port":"any","proto":"icmp","host":"any"})") != std::string::npos, true);
  EXPECT_EQ(log.lines, QStringList{"Updated firewall rules: 2 devices allowed"});
}

TEST(FirewallStep, CreatesAMissingSection) {
  TempSettings settings;
  LogLines log;
  // A null firewall is treated as missing and replaced by a full default section.
  const Document out = parse(applyFirewallRules(settings.store, json(Document{{"firewall", nullptr}}), log.callback()));
  const Document expected{{"conntrack", {{"default_timeout", "10m"}, {"tcp_timeout", "12m"}, {"udp_timeout", "3m"}}},
                          {"inbound", {rule("icmp", "any")}},
                          {"outbound", {rule("any", "any")}},
                          {"inbound_action", "drop"},
                          {"outbound_action", "drop"}};
  // Comparing dumps checks the key order of the created section, and not just its contents.
  EXPECT_EQ(out["firewall"].dump(), expected.dump());
  EXPECT_EQ(log.lines, QStringList{"Updated firewall rules: 0 devices allowed"});
}

// The firewall never fails open: whatever is malformed is skipped with its line, and the rules
// are written from what is valid, so the imported "any" rule never survives.
TEST(FirewallStep, MalformedFieldsAreSkippedAndTheRulesStillWritten) {
  TempSettings settings;
  AllowedDevices allowed;
  allowed["laptop"] = true;
  ConfigService::saveAllowedDevices(settings.store, allowed);
  // Every case starts from an inbound rule that admits any host, which must not survive into the
  // output.
  const Document openFirewall{{"inbound", {rule("any", "any")}}, {"inbound_action", "drop"}};
  const struct {
    const char* what;
    Document names;
    Document firewall;
    QStringList inboundHosts;
    QString errorLine;
  } cases[] = {
      {"names as text", "lh1", openFirewall, {"any", "laptop"},
       "Error applying firewall rules: tsrn_lighthouse_names is string, not a list of names; skipped"},
      {"names as number", 7, openFirewall, {"any", "laptop"},
       "Error applying firewall rules: tsrn_lighthouse_names is number, not a list of names; skipped"},
      {"names as object", {{"lh1", true}}, openFirewall, {"any", "laptop"},
       "Error applying firewall rules: tsrn_lighthouse_names is object, not a list of names; skipped"},
      {"a number among names", {"lh1", 5, "lh2"}, openFirewall, {"any", "lh1", "lh2", "laptop"},
       "Error applying firewall rules: tsrn_lighthouse_names holds a number, not a name; skipped"},
      {"firewall as text", {"lh1"}, "open", {"any", "lh1", "laptop"},
       "Error applying firewall rules: firewall is string, not an object; replaced by a section that drops what the rules do not allow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogLines log;
    const Document out = parse(applyFirewallRules(settings.store, json(Document{{"firewall", c.firewall}, {"tsrn_lighthouse_names", c.names}}),
                                                  log.callback()));
    QStringList hosts;
    for (const Document& r : out["firewall"]["inbound"]) hosts << QString::fromStdString(r["host"].get<std::string>());
    EXPECT_EQ(hosts, c.inboundHosts);
    EXPECT_EQ(out["firewall"]["inbound"][0], rule("icmp", "any"));
    EXPECT_EQ(out["firewall"]["inbound_action"], "drop");
    // Each case logs its own error line first and still finishes with the summary, which counts
    // only laptop.
    EXPECT_EQ(log.lines, (QStringList{c.errorLine, "Updated firewall rules: 1 devices allowed"}));
  }
}

// "any" in a rule's host admits every peer: a device or lighthouse so named gets no rule and
// stays blocked.
TEST(FirewallStep, NamesThatAreFirewallKeywordsGetNoRule) {
  TempSettings settings;
  AllowedDevices allowed;
  // "any", " ANY " and "Any" are rejected whatever their case or surrounding spaces, and so is the
  // empty name; only laptop gets a rule.
  for (const char* name : {"any", "laptop", " ANY ", "Any", ""}) allowed[name] = true;
  ConfigService::saveAllowedDevices(settings.store, allowed);
  LogLines log;
  const Document out = parse(applyFirewallRules(settings.store, json(Document{{"tsrn_lighthouse_names", {"lh1", "any"}}}),
                                                log.callback()));
  EXPECT_EQ(out["firewall"]["inbound"], (Document{rule("icmp", "any"), rule("any", "lh1"), rule("any", "laptop")}));
  // Five rejections: four device names plus the lighthouse named "any", while lh1 keeps its rule.
  EXPECT_EQ(log.starting("Error applying firewall rules: the name ").size(), 5);
  EXPECT_TRUE(log.has("Error applying firewall rules: the name \"any\" is a firewall keyword, not a device; no rule written for it"));
  EXPECT_TRUE(log.has("Updated firewall rules: 1 devices allowed"));
}

TEST(RelayStep, SetsOnlyTheSwitchAndCreatesAMissingSection) {
  TempSettings settings;
  LogLines log;
  const Document created = parse(applyRelaySettings(settings.store, json(Document::object()), log.callback()));
  // A missing section is created with am_relay false, an empty relays list and use_relays from the
  // settings, which is true when nothing is stored.
  EXPECT_EQ(created["relay"].dump(), R"({"am_relay":false,"relays":[],"use_relays":true})");
  EXPECT_EQ(log.lines, QStringList{"Relay settings: use_relays=true"});

  settings.store.writeBool(settings_keys::kUseRelays, false);
  const Document doc{{"relay", {{"am_relay", true}, {"relays", {"10.0.0.3"}}, {"use_relays", true}}}};
  LogLines off;
  // An existing section keeps am_relay and relays; only use_relays follows the stored false.
  const Document out = parse(applyRelaySettings(settings.store, json(doc), off.callback()));
  EXPECT_EQ(out["relay"].dump(), R"({"am_relay":true,"relays":["10.0.0.3"],"use_relays":false})");
  EXPECT_EQ(off.lines, QStringList{"Relay settings: use_relays=false"});

  // A setting stored with another type is an error of the step, not of the connect.
  settings.store.writeText(settings_keys::kUseRelays, QStringLiteral("yes"));
  LogLines wrong;
  // The step logs one error and returns the document unchanged, so it keeps use_relays true
  // instead of guessing a value.
  EXPECT_EQ(applyRelaySettings(settings.store, json(doc), wrong.callback()), json(doc));
  ASSERT_EQ(wrong.lines.size(), 1);
  EXPECT_TRUE(wrong.lines[0].startsWith("Error applying relay settings: "));
}
