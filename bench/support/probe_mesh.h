#pragma once

#include <QTemporaryDir>

#include "platform/json_file_settings_store.h"
#include "support/udp_echo_hosts.h"

// A stored device configuration whose static hosts are UDP hosts on loopback, one mesh address
// each; the first `silent` of them never answer. `unsafeRoutes` entries under tun make the
// document larger without adding anything to probe (about 130 bytes each).
struct ProbeMesh {
  ProbeMesh(int destinations, int silent, int unsafeRoutes = 0);

  QTemporaryDir dir;
  JsonFileSettingsStore store;
  UdpEchoHosts hosts;
  QString json;  // the stored document
};
