#pragma once

#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

#include "log_callback.h"

class HostResolver;

namespace config_manip {

// How long one static host name may take to resolve.
inline constexpr std::chrono::milliseconds kStaticHostLookupLimit{5000};

// Replaces the host names of static_host_map by the addresses they resolve to now (IPv4
// preferred, answers inside the mesh's own range tsrn_ip_range ignored), one look-up after the
// other; a name that cannot be resolved stays for the tunnel to resolve later. Records every
// name-based destination under tsrn_static_host_hostnames. Never fails: on error it logs and
// gives its input back. The resolver must outlive the task.
QCoro::Task<QString> resolveStaticHostDNS(HostResolver& resolver, std::chrono::milliseconds lookupLimit,
                                          QString configJson, LogCallback log);

}  // namespace config_manip
