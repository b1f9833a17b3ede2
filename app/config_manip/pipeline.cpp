#include "config_manip/pipeline.h"

#include <memory>

#include "async/off_thread.h"
#include "config_manip/dns_addresses.h"
#include "config_manip/exit_node.h"
#include "config_manip/firewall_rules.h"
#include "config_manip/relay_settings.h"
#include "config_manip/settings_snapshot.h"
#include "config_manip/step_support.h"
#include "errors.h"

namespace config_manip {
namespace {

Document decodeUsableDocument(const QString& configJson) {
  try {
    return detail::decodeObject(configJson);
  } catch (const std::exception& e) {
    throw ConfigFormatError("The stored configuration cannot be used (" + std::string(e.what()) +
                            "); import the configuration again");
  }
}

struct StepsOutcome {
  QString json;
  QStringList logLines;
};

// Steps one to four, on one decoded document: on a large document reading and writing it take
// longer than a frame, so they run on a worker, reading a copy of their settings and keeping
// their log lines for the caller's thread.
StepsOutcome runDocumentSteps(const std::shared_ptr<SettingsSnapshot>& settings, const QString& configJson,
                              const std::optional<QString>& exitNode) {
  Document doc = decodeUsableDocument(configJson);
  StepsOutcome outcome;
  const LogCallback keep = [&outcome](const QString& line) { outcome.logLines.append(line); };
  bool changed = applyExitNodeConfigTo(doc, exitNode, keep);
  changed = applyDNSAddressesTo(*settings, doc, keep) || changed;
  changed = applyFirewallRulesTo(*settings, doc, keep) || changed;
  changed = applyRelaySettingsTo(*settings, doc, keep) || changed;
  outcome.json = changed ? detail::encode(doc) : configJson;
  return outcome;
}

}  // namespace

QCoro::Task<QString> applyAllConfigProcessing(SettingsStore& store, HostResolver& resolver, ProcessingSettings settings,
                                              QString configJson, std::optional<QString> exitNode, LogCallback log) {
  auto snapshot = std::make_shared<SettingsSnapshot>(store);
  // Named before they are awaited: g++ 12 mishandles temporaries inside a co_await expression.
  auto work = [snapshot, configJson, exitNode] { return runDocumentSteps(snapshot, configJson, exitNode); };
  QCoro::Task<StepsOutcome> documentSteps = async::runOffThread(std::move(work));
  const StepsOutcome steps = co_await std::move(documentSteps);
  for (const QString& line : steps.logLines) detail::say(log, line);
  QCoro::Task<QString> resolving = resolveStaticHostDNS(resolver, settings.lookupLimit, steps.json, log);
  QString json = co_await std::move(resolving);
  QCoro::Task<QString> validating = validateStaticHosts(resolver, settings.probe, json, log);
  json = co_await std::move(validating);
  co_return json;
}

}  // namespace config_manip
