#pragma once

#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>
#include <string>
#include <vector>

#include "platform/json_file_settings_store.h"

// Answers every datagram with a 16-byte datagram, as a Nebula node answers the probe, or stays
// silent.
class ProbeResponder {
 public:
  explicit ProbeResponder(bool answers);
  std::string destination() const;
  quint16 port() const { return socket_.localPort(); }

 private:
  QUdpSocket socket_;
};

// A stored device configuration whose static hosts are responders on loopback, one mesh address
// each; the first `silent` of them never answer. `unsafeRoutes` entries under tun make the
// document larger without adding anything to probe (about 130 bytes each).
struct ProbeMesh {
  ProbeMesh(int destinations, int silent, int unsafeRoutes = 0);

  QTemporaryDir dir;
  JsonFileSettingsStore store;
  std::vector<std::unique_ptr<ProbeResponder>> responders;
  QString json;  // the stored document
};
