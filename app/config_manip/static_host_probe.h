#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class HostResolver;

namespace config_manip {

// One try of a probe: name look-up, send and wait for the answer together.
inline constexpr std::chrono::milliseconds kProbeTryLimit{1000};
inline constexpr int kProbeTries = 3;

// The datagram that a Nebula node answers (with an error datagram of its own) when it has no
// tunnel with the sender: a data message header (version 0, type 1, subtype 1, remote index 0,
// message counter 0) and one byte of payload. 17 bytes, the same for every probe.
QByteArray probeDatagram();

// A probe that got no answer, or could not be sent.
class ProbeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sends the probe datagram to destination ("host:port", the host an address or a name) from an
// unconnected socket bound to the wildcard address of the destination's family (a node with
// several addresses may answer from another one) and completes when any datagram arrives on it.
// Throws std::invalid_argument for a destination that cannot be probed, ProbeError when nothing
// answered within limit (which covers the look-up too). The socket is closed on every path.
QCoro::Task<void> pingNebula(HostResolver& resolver, QString destination, std::chrono::milliseconds limit = kProbeTryLimit);

// Up to kProbeTries tries of pingNebula, back to back; true when one got an answer. Never fails.
QCoro::Task<bool> probeStaticHost(HostResolver& resolver, QString destination,
                                  std::chrono::milliseconds tryLimit = kProbeTryLimit);

}  // namespace config_manip
