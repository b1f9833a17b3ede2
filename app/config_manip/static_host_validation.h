#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include "config_manip/static_host_probe.h"
#include "log_callback.h"

class HostResolver;

namespace config_manip {

// At most this many probe sockets are open at once. Far above the destinations of a real mesh
// (hundreds), which are all probed together, and well below the usual limit of 1024 open files,
// which a map of thousands of destinations would otherwise exhaust (every probe would then fail
// to bind and the map would come out wrongly pruned).
inline constexpr int kMaxOpenProbeSockets = 512;

struct ProbeSettings {
  std::chrono::milliseconds tryLimit = kProbeTryLimit;
  int maxOpenSockets = kMaxOpenProbeSockets;
};

// Probes every distinct destination of static_host_map at once and drops the silent ones; a mesh
// address left without destinations also leaves relay.relays and lighthouse.hosts. When nothing
// answers at all, the local network is taken to be at fault and the input is given back
// unchanged. Never fails: on error it logs and gives its input back. The resolver must outlive
// the task.
QCoro::Task<QString> validateStaticHosts(HostResolver& resolver, ProbeSettings settings, QString configJson,
                                         LogCallback log);

}  // namespace config_manip
