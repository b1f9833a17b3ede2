/*
 * Tests for resolveStaticHostDNS, which replaces host names in static_host_map with addresses from
 * the resolver and keeps literal addresses. It records the name-backed entries under
 * tsrn_static_host_hostnames and logs each look-up. FakeHostResolver gives canned answers,
 * failures and delays, and notes each name asked. resolve runs the coroutine to the end and
 * returns both the parsed document and the raw text, so the error cases can compare the text byte
 * for byte.
 */
#include <gtest/gtest.h>

#include "async/wait_for.h"
#include "config_manip/static_host_dns.h"
#include "document/document.h"
#include "support/fake_host_resolver.h"
#include "support/log_lines.h"

using namespace std::chrono_literals;

namespace {

QString json(const Document& doc) {
  return QString::fromStdString(doc.dump());
}

struct Resolved {
  Document doc;
  QString text;
};

// limit bounds each look-up; the default is 5000 ms. If the output is not JSON, the parse error is
// swallowed and doc stays an empty Document, while text still holds the output.
Resolved resolve(FakeHostResolver& resolver, const Document& doc, LogLines& log, std::chrono::milliseconds limit = 5000ms) {
  const QString text = async::waitFor(config_manip::resolveStaticHostDNS(resolver, limit, json(doc), log.callback()));
  Document parsed;
  try {
    parsed = Document::parse(text.toStdString());
  } catch (...) {
  }
  return {parsed, text};
}

}  // namespace

TEST(StaticHostDns, ResolvesNamesKeepsLiteralsAndRecordsNames) {
  FakeHostResolver resolver;
  // The IPv6 answer comes first, yet the expected map holds 198.51.100.3.
  resolver.answer("lh.example.com", {"2001:db8::7", "198.51.100.3"});  // IPv4 preferred
  resolver.answer("v6.example.com", {"2001:db8::9"});
  resolver.fail("down.example.com", "Host not found");
  const Document doc{{"static_host_map",
                      {{"10.0.0.1", {"lh.example.com:4242", "203.0.113.5:4242", "203.0.113.5:4242", "[2001:db8::1]:4243"}},
                       {"10.0.0.2", {"v6.example.com:4244", "down.example.com:4245", "down.example.com:4245"}},
                       {"10.0.0.3", {"2001:db8::5"}}}},
                     {"tsrn_static_host_hostnames", {{"stale", {"x:1"}}}}};
  LogLines log;
  const Document out = resolve(resolver, doc, log).doc;
  EXPECT_EQ(out["static_host_map"].dump(),
            R"({"10.0.0.1":["198.51.100.3:4242","203.0.113.5:4242","[2001:db8::1]:4243"],)"
            R"("10.0.0.2":["[2001:db8::9]:4244","down.example.com:4245"],"10.0.0.3":["[2001:db8::5]:4242"]})");
  // The record lists, for each mesh IP, the name entries it had, including the one that failed,
  // each only once.
  EXPECT_EQ(out["tsrn_static_host_hostnames"].dump(),
            R"({"10.0.0.1":["lh.example.com:4242"],"10.0.0.2":["v6.example.com:4244","down.example.com:4245"]})");
  // Literals cost no look-up; a name is looked up each time it appears.
  EXPECT_EQ(resolver.asked, (QStringList{"lh.example.com", "v6.example.com", "down.example.com", "down.example.com"}));
  const QString failure = "Failed to get DNS record for down.example.com: Host not found. Keeping the hostname so nebula can resolve it at runtime";
  EXPECT_EQ(log.lines, (QStringList{"Resolving DNS for static host entries...", "DNS Resolved lh.example.com to 198.51.100.3",
                                    "DNS Resolved v6.example.com to 2001:db8::9", failure, failure,
                                    "Kept 2 hostname-backed static host(s) for runtime DNS rechecks",
                                    "DNS resolution completed for static hosts"}));
}

TEST(StaticHostDns, IgnoresAnswersInsideTheMeshRange) {
  FakeHostResolver resolver;
  resolver.answer("lh.example.com", {"10.42.0.7", "198.51.100.3"});
  resolver.answer("inside.example.com", {"10.42.0.8", "10.42.1.9"});
  const Document doc{{"tsrn_ip_range", "10.42.0.0/16"},
                     {"static_host_map", {{"10.42.0.1", {"lh.example.com:4242"}}, {"10.42.0.2", {"inside.example.com:4242"}}}}};
  LogLines log;
  const Document out = resolve(resolver, doc, log).doc;
  EXPECT_EQ(out["static_host_map"]["10.42.0.1"], Document{"198.51.100.3:4242"});
  EXPECT_EQ(out["static_host_map"]["10.42.0.2"], Document{"inside.example.com:4242"});
  EXPECT_TRUE(log.has("Ignored 1 tessarine overlay answer(s) for lh.example.com (tunnel DNS still active?)"));
  EXPECT_TRUE(log.has("Ignored 2 tessarine overlay answer(s) for inside.example.com (tunnel DNS still active?)"));
  EXPECT_TRUE(log.has("Failed to get DNS record for inside.example.com: Exception: DNS returned no address for the domain. "
                      "Keeping the hostname so nebula can resolve it at runtime"));
}

TEST(StaticHostDns, DuplicatesTimeOutsAndEmptyEntries) {
  FakeHostResolver resolver;
  resolver.answer("a.example.com", {"198.51.100.3"});
  resolver.answer("b.example.com", {"198.51.100.3"});
  // slow answers after 400 ms but the limit is 100 ms, so it fails and keeps its name. a and b
  // give the same address, so b's entry is dropped as a duplicate.
  resolver.answer("slow.example.com", {"198.51.100.4"}, 400ms);
  resolver.answer("empty.example.com", {});
  const Document doc{{"static_host_map",
                      {{"10.0.0.1", {"a.example.com:4242", "b.example.com:4242"}},
                       {"10.0.0.2", {"slow.example.com:4242", "empty.example.com:4242"}},
                       {"10.0.0.3", Document::array()}}}};
  LogLines log;
  const Document out = resolve(resolver, doc, log, 100ms).doc;
  EXPECT_EQ(out["static_host_map"].dump(),
            R"({"10.0.0.1":["198.51.100.3:4242"],"10.0.0.2":["slow.example.com:4242","empty.example.com:4242"],"10.0.0.3":[]})");
  EXPECT_TRUE(log.has("DNS Resolved b.example.com to 198.51.100.3 (duplicate, skipping)"));
  EXPECT_EQ(log.starting("Failed to get DNS record for slow.example.com: ").size(), 1);
  EXPECT_TRUE(log.has("Failed to get DNS record for empty.example.com: Exception: DNS returned no address for the domain. "
                      "Keeping the hostname so nebula can resolve it at runtime"));
  // An empty destination list has nothing to resolve and is left as it was.
  EXPECT_TRUE(log.has("No usable destination for 10.0.0.3, keeping the original entries"));
}

TEST(StaticHostDns, NothingToDoAndErrorsGiveTheInputBack) {
  FakeHostResolver resolver;
  // A missing key, a null map and an empty map each give the text back with a single log line.
  for (const Document& doc : {Document::object(), Document{{"static_host_map", nullptr}}, Document{{"static_host_map", Document::object()}}}) {
    LogLines log;
    EXPECT_EQ(resolve(resolver, doc, log).text, json(doc));
    EXPECT_EQ(log.lines, QStringList{"No static hosts to resolve DNS"});
  }
  // Only literals: no name met, the record is an empty object.
  LogLines literals;
  // No names were met, so the record is an empty object and there is no "Kept" line.
  const Document out = resolve(resolver, Document{{"static_host_map", {{"10.0.0.1", {"203.0.113.1:4242"}}}}}, literals).doc;
  EXPECT_EQ(out["tsrn_static_host_hostnames"], Document::object());
  EXPECT_EQ(literals.starting("Kept ").size(), 0);

  // A destination given as a string instead of a list, and a map that is a string, each give the
  // input back with one error line.
  for (const Document& bad : {Document{{"static_host_map", {{"10.0.0.1", "203.0.113.1:4242"}}}}, Document{{"static_host_map", "x"}}}) {
    LogLines log;
    EXPECT_EQ(resolve(resolver, bad, log).text, json(bad));
    EXPECT_EQ(log.starting("Error resolving static host DNS: ").size(), 1) << bad.dump();
  }
}
