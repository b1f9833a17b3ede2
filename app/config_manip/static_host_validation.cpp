/*
 * Probes the static_host_map destinations and drops those that stay silent. The configuration is
 * decoded off thread, and every distinct destination is probed concurrently under a semaphore that
 * caps the number of open sockets. The results, keyed by each destination's text form, drive a
 * rebuild of the map in its original key order. Mesh addresses left with no answering destination
 * are then removed from relay.relays and lighthouse.hosts, a summary is logged, and the document
 * is re-encoded off thread. If no probe answers at all, the input is returned unchanged.
 */
#include "config_manip/static_host_validation.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "async/semaphore.h"
#include "async/sleep.h"
#include "config_manip/step_support.h"
#include "document/text_form.h"

namespace config_manip {
namespace {

// Probes started before the event loop gets a turn: a few milliseconds of work.
constexpr size_t kProbesStartedPerTurn = 32;

// One line of the final report: a map key and the destinations listed under it.
struct HostReport {
  QString key;
  QStringList hosts;
};

QCoro::Task<bool> probeWithinBudget(HostResolver& resolver, QString destination, std::chrono::milliseconds tryLimit,
                                    async::Semaphore* sockets) {
  // The permit lives until this coroutine returns, so a socket slot stays taken for the whole
  // probe, all of its tries included.
  const async::Semaphore::Permit permit = co_await sockets->acquire();
  co_return co_await probeStaticHost(resolver, destination, tryLimit);
}

// The destinations of every entry in their text form, each once, in order of first appearance.
QStringList distinctDestinations(const Document& map) {
  QStringList destinations;
  // A destination shared by several keys is probed only once. The set makes the check
  // constant-time, while the list keeps the order of first appearance, which is how the probe
  // tasks are later matched to their destinations.
  QSet<QString> seen;
  for (auto entry = map.begin(); entry != map.end(); ++entry) {
    // A non-list entry aborts the whole step through the outer catch, which returns the input.
    if (!entry->is_array()) throw std::runtime_error("static_host_map entry " + entry.key() + " is not a list");
    for (const Document& item : *entry) {
      const QString text = document::textForm(item);
      if (!seen.contains(text)) {
        seen.insert(text);
        destinations.append(text);
      }
    }
  }
  return destinations;
}

// Drops from list[key] (when the section is an object holding a list there) every element that
// names an unreachable mesh address; gives how many were dropped.
size_t pruneList(Document& doc, const char* section, const char* key, const QSet<QString>& unreachable) {
  const auto it = doc.find(section);
  // A missing or non-object section, or a missing or null list, is left alone and counts as zero
  // dropped.
  if (it == doc.end() || !it->is_object()) return 0;
  const auto list = it->find(key);
  if (list == it->end() || list->is_null()) return 0;
  if (!list->is_array()) throw std::runtime_error(std::string(section) + "." + key + " is not a list");
  Document kept = Document::array();
  for (Document& item : *list) {
    // Items are matched by text form against the map keys found unreachable. Matches are left out
    // of kept.
    if (!unreachable.contains(document::textForm(item))) kept.push_back(std::move(item));
  }
  // Computed before the list is replaced, while it still has its old size. For example, 5 relays
  // with 2 unreachable give 5 - 3 = 2.
  const size_t dropped = list->size() - kept.size();
  *list = std::move(kept);
  return dropped;
}

// Appends an entry to an object whose keys are known to be unique, without the linear search of
// the ordered object's own insertion.
void appendUniqueKey(Document& object, const std::string& key, Document value) {
  // Appends straight to the underlying container, skipping the key search of a normal insert. This
  // holds only because pruned is filled from the keys of a single object, each visited once.
  static_cast<Document::object_t::Container&>(object.get_ref<Document::object_t&>()).emplace_back(key, std::move(value));
}

void logReport(const LogCallback& log, const QString& title, const std::vector<HostReport>& reports) {
  if (reports.empty()) return;
  detail::say(log, title);
  for (const HostReport& report : reports) {
    detail::say(log, QStringLiteral("  ") + report.key + QStringLiteral(": ") + report.hosts.join(QStringLiteral(", ")));
  }
}

}  // namespace

QCoro::Task<QString> validateStaticHosts(HostResolver& resolver, ProbeSettings settings, QString configJson,
                                         LogCallback log) {
  using namespace detail;
  try {
    QCoro::Task<Document> decoding = decodeObjectOffThread(configJson);
    Document doc = co_await std::move(decoding);
    auto map = doc.find("static_host_map");
    if (map == doc.end() || map->is_null() || map->empty()) {
      say(log, QStringLiteral("No static hosts to validate"));
      co_return configJson;
    }
    if (!map->is_object()) throw std::runtime_error("static_host_map is not an object");
    say(log, QStringLiteral("Validating %1 static host entries...").arg(map->size()));

    const QStringList destinations = distinctDestinations(*map);
    QHash<QString, bool> answered;
    {
      // All probes start now; the budget only holds back those beyond the socket limit.
      async::Semaphore sockets(settings.maxOpenSockets);
      // Declared after the semaphore, so these tasks, which hold a pointer to it, are destroyed
      // before it.
      std::vector<QCoro::Task<bool>> probes;
      probes.reserve(static_cast<size_t>(destinations.size()));
      for (const QString& destination : destinations) {
        probes.push_back(probeWithinBudget(resolver, destination, settings.tryLimit, &sockets));
        // Opening hundreds of sockets in one go holds the loop up for a while: let it turn.
        if (probes.size() % kProbesStartedPerTurn == 0) {
          // Yields to the event loop after every 32 starts. For example, 100 destinations yield
          // after the 32nd, 64th and 96th.
          QCoro::Task<void> turn = async::sleepFor(std::chrono::milliseconds(0));
          co_await std::move(turn);
        }
      }
      for (qsizetype i = 0; i < destinations.size(); ++i) {
        // Awaited in list order. The probes are already running together, so the waits overlap
        // instead of adding up. probeStaticHost never throws, so each await gives a bool.
        answered.insert(destinations[i], co_await probes[static_cast<size_t>(i)]);
      }
    }
    // Also taken when every entry is an empty list, since then nothing was probed.
    if (!answered.values().contains(true)) {
      say(log, QStringLiteral("No static host answered a probe, assuming a local network issue and keeping the configuration unchanged"));
      co_return configJson;
    }

    QSet<QString> unreachable;
    std::vector<HostReport> kept;
    std::vector<HostReport> removedReport;
    size_t removedCount = 0;
    Document pruned = Document::object();
    for (auto entry = map->begin(); entry != map->end(); ++entry) {
      const QString key = QString::fromStdString(entry.key());
      QStringList reachable;
      QStringList removed;
      for (const Document& item : *entry) {
        const QString text = document::textForm(item);
        (answered.value(text) ? reachable : removed).append(text);
      }
      for (const QString& destination : removed) {
        say(log, QStringLiteral("✗ ") + key + QStringLiteral(" -> ") + destination +
                     QStringLiteral(" did not answer a nebula handshake probe"));
      }
      removedCount += static_cast<size_t>(removed.size());
      if (!removed.isEmpty()) removedReport.push_back({key, removed});
      // A key with no answering destination leaves the map entirely and is remembered for pruning
      // the relay and lighthouse lists.
      if (reachable.isEmpty()) {
        say(log, QStringLiteral("Marking ") + key + QStringLiteral(" as completely unreachable (no valid hosts)"));
        unreachable.insert(key);
        continue;
      }
      kept.push_back({key, reachable});
      if (removed.isEmpty()) {
        // An entry with every destination answering is moved over unchanged, keeping its elements'
        // original form.
        appendUniqueKey(pruned, entry.key(), std::move(*entry));
        continue;
      }
      Document list = Document::array();
      // A partly pruned entry is rewritten as strings in text form. For example, 3 destinations
      // with one silent one log "2/3 hosts reachable", because entry still holds the original
      // list.
      for (const QString& destination : reachable) list.push_back(destination.toStdString());
      say(log, QStringLiteral("Updated %1: %2/%3 hosts reachable")
                   .arg(key, QString::number(reachable.size()), QString::number(entry->size())));
      appendUniqueKey(pruned, entry.key(), std::move(list));
    }
    *map = std::move(pruned);
    if (removedCount > 0) say(log, QStringLiteral("Removed %1 unreachable host(s) from static_host_map").arg(removedCount));

    // Runs after the map rebuild, so only keys with no destination left are pruned. A partly
    // reachable key stays in both lists.
    if (const size_t dropped = pruneList(doc, "relay", "relays", unreachable)) {
      say(log, QStringLiteral("Removed %1 completely unreachable IP(s) from relay list").arg(dropped));
    }
    if (const size_t dropped = pruneList(doc, "lighthouse", "hosts", unreachable)) {
      say(log, QStringLiteral("Removed %1 completely unreachable IP(s) from lighthouse hosts").arg(dropped));
    }
    // The count read here is that of the pruned map.
    say(log, QStringLiteral("Static host validation completed: %1 Nebula IP(s) with reachable hosts, %2 completely unreachable")
                 .arg(doc["static_host_map"].size())
                 .arg(unreachable.size()));
    logReport(log, QStringLiteral("--- Kept Hosts ---"), kept);
    logReport(log, QStringLiteral("--- Removed Hosts ---"), removedReport);
    QCoro::Task<QString> encoding = encodeOffThread(std::move(doc));
    co_return co_await std::move(encoding);
  } catch (const std::exception& e) {
    say(log, QStringLiteral("Error validating static hosts: ") + errorText(e));
    // Any error, including a non-object map or a non-list entry, gives back the input text.
    co_return configJson;
  }
}

}  // namespace config_manip
