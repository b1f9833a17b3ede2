#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "config_manip/static_host_dns.h"
#include "config_manip/static_host_validation.h"
#include "log_callback.h"

class HostResolver;
class SettingsStore;

namespace config_manip {

// The time limits and bounds of the steps that go to the network.
struct ProcessingSettings {
  std::chrono::milliseconds lookupLimit = kStaticHostLookupLimit;
  ProbeSettings probe;
};

// Adapts the stored document for a connect, each step on the previous one's result: exit node,
// mesh DNS servers, firewall rules, relay switch, static host names resolved, static hosts
// probed. Reads use_relays, the allowed devices and the cached device list from the store. The
// result is for the background service, not for storing. A step that fails logs its error and
// passes its input on. Throws ConfigFormatError, before any step runs, for a document that is
// no JSON object: every step would pass it on untouched, and the tunnel would start without the
// user's choices. The store and the resolver must outlive the task.
QCoro::Task<QString> applyAllConfigProcessing(SettingsStore& store, HostResolver& resolver, ProcessingSettings settings,
                                              QString configJson, std::optional<QString> exitNode, LogCallback log);

}  // namespace config_manip
