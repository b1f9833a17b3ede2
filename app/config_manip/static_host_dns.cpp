/*
 * Replaces the host names in static_host_map with the addresses they resolve to. The configuration
 * is decoded off thread, and each entry's destinations are walked in turn. IP literals are kept,
 * and each name is looked up one at a time through the resolver, with pickAnswer choosing one
 * address per name. Name-based destinations are recorded under tsrn_static_host_hostnames before
 * the document is re-encoded off thread. Any failure outside a single look-up gives back the input
 * text unchanged.
 */
#include "config_manip/static_host_dns.h"

#include <QList>
#include <stdexcept>

#include "config_manip/host_port.h"
#include "config_manip/step_support.h"
#include "document/text_form.h"
#include "errors.h"
#include "net/host_port.h"
#include "net/ip_literal.h"
#include "platform/host_resolver.h"

namespace config_manip {
namespace {

// Appends text to the list unless it holds it already; gives whether it was appended.
bool appendNew(Document& list, const QString& text) {
  const std::string value = text.toStdString();
  for (const Document& item : list) {
    // Only string elements are compared, and the whole list is scanned on each call.
    if (item.is_string() && item.get_ref<const std::string&>() == value) return false;
  }
  list.push_back(value);
  return true;
}

// The answer to use: the first IPv4 one, else the first of any family. Drops (and reports) the
// answers inside the mesh's own range first: they come from the tunnel's DNS, which will be gone
// or different once the tunnel restarts.
QHostAddress pickAnswer(const QList<QHostAddress>& answers, const std::optional<QString>& meshRange,
                        const QString& host, const LogCallback& log) {
  QList<QHostAddress> usable;
  int ignored = 0;
  for (const QHostAddress& answer : answers) {
    if (meshRange && isIpInCidr(answer.toString(), *meshRange)) {
      ++ignored;
    } else {
      usable.append(answer);
    }
  }
  if (ignored > 0) {
    detail::say(log, QStringLiteral("Ignored %1 tessarine overlay answer(s) for %2 (tunnel DNS still active?)").arg(ignored).arg(host));
  }
  for (const QHostAddress& answer : usable) {
    if (answer.protocol() == QAbstractSocket::IPv4Protocol) return answer;
  }
  // Reached when no answers came back or every answer lay in the mesh range. The throw is caught
  // by the per-name handler in resolveStaticHostDNS, which keeps the hostname.
  if (usable.isEmpty()) throw ServiceFailure("DNS returned no address for the domain");
  return usable.first();
}

}  // namespace

QCoro::Task<QString> resolveStaticHostDNS(HostResolver& resolver, std::chrono::milliseconds lookupLimit,
                                          QString configJson, LogCallback log) {
  using namespace detail;
  try {
    QCoro::Task<Document> decoding = decodeObjectOffThread(configJson);
    Document doc = co_await std::move(decoding);
    const auto map = doc.find("static_host_map");
    // An absent, null or empty map returns the input text as it was, without re-encoding it.
    if (map == doc.end() || map->is_null() || map->empty()) {
      say(log, QStringLiteral("No static hosts to resolve DNS"));
      co_return configJson;
    }
    if (!map->is_object()) throw std::runtime_error("static_host_map is not an object");
    say(log, QStringLiteral("Resolving DNS for static host entries..."));
    std::optional<QString> meshRange;
    // An absent or null tsrn_ip_range leaves meshRange unset, so no answer is filtered.
    if (const auto range = doc.find("tsrn_ip_range"); range != doc.end() && !range->is_null()) {
      meshRange = document::textForm(*range);
    }

    // Holds, for each map key, the name-based destinations in joined host:port form. It is written
    // to the document on every successful run, even when empty, and replaces any earlier value.
    Document hostnames = Document::object();
    // Nothing is added to or removed from the map while it is walked, so the iterator stays
    // valid across the look-ups.
    for (auto entry = map->begin(); entry != map->end(); ++entry) {
      const QString key = QString::fromStdString(entry.key());
      if (!entry->is_array()) throw std::runtime_error("static_host_map entry " + entry.key() + " is not a list");
      Document result = Document::array();
      for (const Document& item : *entry) {
        // Each item is split and joined again, so a kept destination takes joinHostPort's form
        // rather than the item's raw text.
        const HostPort parts = splitHostPort(document::textForm(item));
        const QString destination = net::joinHostPort(parts.host, parts.port);
        // IP literals need no look-up and are never listed under tsrn_static_host_hostnames.
        if (ip_literal::parse(parts.host)) {
          appendNew(result, destination);
          continue;
        }
        // The name is recorded before the look-up, so it is listed whether resolution succeeds or
        // fails. Only keys that hold at least one name get an element in hostnames.
        appendNew(hostnames[entry.key()], destination);
        try {
          // Look-ups run one after another, each given lookupLimit, so an entry with n names may
          // wait on up to n look-ups in a row.
          const QList<QHostAddress> answers = co_await resolver.lookupHost(parts.host, lookupLimit);
          const QString address = pickAnswer(answers, meshRange, parts.host, log).toString();
          if (appendNew(result, net::joinHostPort(address, parts.port))) {
            say(log, QStringLiteral("DNS Resolved ") + parts.host + QStringLiteral(" to ") + address);
          } else {
            say(log, QStringLiteral("DNS Resolved ") + parts.host + QStringLiteral(" to ") + address +
                         QStringLiteral(" (duplicate, skipping)"));
          }
        } catch (const std::exception& e) {
          // The original host:port is kept so that the entry does not lose this destination.
          appendNew(result, destination);
          say(log, QStringLiteral("Failed to get DNS record for ") + parts.host + QStringLiteral(": ") + errorText(e) +
                       QStringLiteral(". Keeping the hostname so nebula can resolve it at runtime"));
        }
      }
      // Every item leaves at least one element in result, so this branch is reached only for an
      // entry whose list was empty.
      if (result.empty()) {
        say(log, QStringLiteral("No usable destination for ") + key + QStringLiteral(", keeping the original entries"));
      } else {
        *entry = std::move(result);
      }
    }

    const size_t named = hostnames.size();
    doc["tsrn_static_host_hostnames"] = std::move(hostnames);
    if (named > 0) {
      say(log, QStringLiteral("Kept %1 hostname-backed static host(s) for runtime DNS rechecks").arg(named));
    }
    say(log, QStringLiteral("DNS resolution completed for static hosts"));
    QCoro::Task<QString> encoding = encodeOffThread(std::move(doc));
    co_return co_await std::move(encoding);
  } catch (const std::exception& e) {
    say(log, QStringLiteral("Error resolving static host DNS: ") + errorText(e));
    // Decode, type and encode errors all give back the input, so callers can chain this step
    // without checking its result.
    co_return configJson;
  }
}

}  // namespace config_manip
