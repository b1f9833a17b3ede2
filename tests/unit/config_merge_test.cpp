// Merging a newly issued document into the stored one, and reading a scanned QR text.
#include <gtest/gtest.h>

#include <QStringList>

#include "pages/config_merge.h"

using config_merge::mergeResync;
using config_merge::unquoteScannedText;

namespace {

// Runs mergeResync on two UTF-8 texts and returns the merged document as compact JSON; if updated
// is given, it receives each key the callback reported, in call order.
std::string merged(const char* stored, const char* incoming, QStringList* updated = nullptr) {
  QStringList keys;
  const Document doc = mergeResync(QString::fromUtf8(stored), QString::fromUtf8(incoming),
                                   [&](const QString& key) { keys.append(key); });
  if (updated) *updated = keys;
  return doc.dump();
}

}  // namespace

TEST(ConfigMerge, CopiesOnlyTheNetworkWideKeys) {
  QStringList updated;
  // Stored pki, firewall and tsrn_https_insecure stay as they were, even though the incoming text
  // has its own pki and firewall. tsrn_ip_range is overwritten in its place, and lighthouse and
  // tsrn_dns_addresses, which were absent, are appended at the end.
  EXPECT_EQ(merged(R"({"pki":{"key":"mine"},"tsrn_https_insecure":true,"tsrn_ip_range":"10.0.0.0/8","firewall":{"a":1}})",
                   "tsrn_ip_range: 10.42.0.0/16\ntsrn_dns_addresses: ''\npki: {key: theirs}\nfirewall: {b: 2}\nlighthouse: {hosts: [x]}\n",
                   &updated),
            R"({"pki":{"key":"mine"},"tsrn_https_insecure":true,"tsrn_ip_range":"10.42.0.0/16","firewall":{"a":1},)"
            R"("lighthouse":{"hosts":["x"]},"tsrn_dns_addresses":""})");
  // The reported order differs from the order of keys in the incoming text, so it is set by
  // mergeResync and not by the input.
  EXPECT_EQ(updated, QStringList({"lighthouse", "tsrn_ip_range", "tsrn_dns_addresses"}));
}

TEST(ConfigMerge, ReplacesOnlyTheRelayList) {
  // An incoming am_relay is ignored; a relay section with no relays list leaves the stored one
  // untouched.
  EXPECT_EQ(merged(R"({"relay":{"am_relay":false,"relays":["a"]}})", "relay: {am_relay: true}\n"),
            R"({"relay":{"am_relay":false,"relays":["a"]}})");
  EXPECT_EQ(merged(R"({"relay":{"am_relay":false,"relays":["a"]}})", "relay: {relays: [b, c]}\n"),
            R"({"relay":{"am_relay":false,"relays":["b","c"]}})");
  // A stored relay that is not an object is replaced by one that holds only the new list.
  EXPECT_EQ(merged(R"({"relay":"odd"})", "relay: {relays: []}\n"), R"({"relay":{"relays":[]}})");
  // Incoming text whose top level is a list instead of a mapping throws instead of merging.
  EXPECT_THROW(merged(R"({"a":1})", "- not a mapping\n"), std::exception);
}

TEST(ConfigMerge, UnwrapsAQuotedScannedText) {
  EXPECT_EQ(unquoteScannedText("'a: 1'"), "a: 1");
  // Inside single quotes, a doubled quote stands for one quote.
  EXPECT_EQ(unquoteScannedText("'it''s'"), "it's");
  // A double-quoted text has its escapes decoded, so \n becomes a newline and \" a plain quote.
  EXPECT_EQ(unquoteScannedText(R"("a: 1\nb: \"x\"")"), "a: 1\nb: \"x\"");
  // A leading quote with no closing one leaves the text exactly as scanned.
  EXPECT_EQ(unquoteScannedText("\"only starts with a quote"), "\"only starts with a quote");
  EXPECT_EQ(unquoteScannedText("a: 1\n"), "a: 1\n");
}
