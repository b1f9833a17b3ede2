/*
 * Runs the background service inside the test process and puts the app's own client in front of
 * it. SetUp first takes the secret from the client's temporary settings and writes it into the
 * daemon's state folder. It then starts the daemon, and only then builds the client, because
 * clientOptions() reads the port the daemon actually bound. Subclasses change the daemon's limits
 * by overriding daemonSettings(). deviceConfig() and text() build the configuration text that
 * tests post to start a tunnel. waitForStatus() watches the daemon's tunnel directly rather than
 * going through HTTP.
 */
#pragma once
// A real background service in this process (port 0, its own state folder) with the app's own
// client in front of it, and real Nebula nodes on loopback (tun device off: no root needed).

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/qprocess_runner.h"
#include "service_daemon.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"
#include "state/service_state.h"
#include "support/event_wait.h"
#include "support/nebula_node.h"
#include "support/temp_settings.h"
#include "support/test_paths.h"
#include "tunnel/tunnel_runner.h"

namespace service_test {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// If the file cannot be opened, this returns an empty array, so a pid read through it comes out as
// 0.
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A device of the lighthouse's mesh: its certificate signed by the lighthouse's CA, and the
// configuration document the app would post (inline PEM, compact JSON).
inline Json deviceConfig(const NebulaNode& lighthouse, const QString& workDir, const QString& name = QStringLiteral("laptop"),
                         const QString& meshIp = QStringLiteral("10.42.0.2/16")) {
  const QString ca = lighthouse.certificateDirectory() + '/';
  const QString out = workDir + '/' + name;
  // Old outputs are removed first so that, if signing fails, a stale pair from an earlier call
  // with the same name is not read back as if it were new.
  QFile::remove(out + ".crt");
  QFile::remove(out + ".key");
  QProcess sign;
  sign.start(QStringLiteral("nebula-cert"), {"sign", "-ca-crt", ca + "ca.crt", "-ca-key", ca + "ca.key", "-name", name,
                                             "-ip", meshIp, "-out-crt", out + ".crt", "-out-key", out + ".key"});
  // A failed signing is recorded but does not stop the helper, so the config then carries whatever
  // readFile returns, which is empty text for missing files.
  if (!sign.waitForFinished(30000) || sign.exitCode() != 0) ADD_FAILURE() << "nebula-cert sign failed";
  Json config;
  config["pki"] = {{"ca", readFile(ca + "ca.crt").toStdString()},
                   {"cert", readFile(out + ".crt").toStdString()},
                   {"key", readFile(out + ".key").toStdString()}};
  // The lighthouse's mesh address maps to its real loopback destination, and the same address is
  // the only entry in the lighthouse hosts.
  config["static_host_map"] = {{NebulaNode::meshAddress().toStdString(), {lighthouse.destination().toStdString()}}};
  config["lighthouse"] = {{"am_lighthouse", false}, {"hosts", {NebulaNode::meshAddress().toStdString()}}};
  config["listen"] = {{"host", "127.0.0.1"}, {"port", 0}};
  config["tun"] = {{"disabled", true}};
  // All outbound traffic is allowed, and inbound traffic is limited to icmp.
  config["firewall"] = {{"outbound", {{{"port", "any"}, {"proto", "any"}, {"host", "any"}}}},
                        {"inbound", {{{"port", "any"}, {"proto", "icmp"}, {"host", "any"}}}}};
  return config;
}

// The dump is compact, with no indentation, and this is the form that connect() and the raw /start
// requests send as "config".
inline QString text(const Json& json) {
  return QString::fromStdString(json.dump());
}

class ServiceFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stateDir.isValid() && workDir.isValid());
    secret = ConfigService::getOrGenerateSecret(settings.store);
    // The secret is stored before the daemon starts, so the daemon and the client hold the same
    // value from the first request on.
    ServiceState(stateDir.path()).setSecret(secret.toUtf8());
    startDaemon();
    client = std::make_unique<DesktopVpnService>(settings.store, runner, clientOptions());
    client->useStoredSecret();
  }

  // This is virtual so that a subclass can start from these values and add its own, as the HTTP
  // tests do.
  virtual DaemonSettings daemonSettings() {
    DaemonSettings s;
    s.stateDirectory = stateDir.path();
    s.port = 0;
    s.stopGrace = 3s;
    return s;
  }

  void startDaemon() {
    daemon = std::make_unique<ServiceDaemon>(daemonSettings());
    QString error;
    ASSERT_TRUE(daemon->start(&error)) << error.toStdString();
  }

  DesktopVpnServiceOptions clientOptions() const {
    DesktopVpnServiceOptions o;
    // The port is read after start(), so it is the real port the service bound in place of the 0
    // it was asked for.
    o.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(daemon->port());
    o.resourcesDirectory = testBinPath(QStringLiteral("data/assets/resources"));
    o.requestTimeout = 20s;
    // The pauses and delays are zeroed and polling is kept short so tests do not wait on timers
    // meant for users.
    o.disconnectPause = 0ms;
    o.statusPollInterval = 100ms;
    o.startupDelay = 0ms;
    return o;
  }

  TunnelRunner::Status tunnelStatus() { return daemon->tunnel().status(); }
  bool waitForStatus(TunnelRunner::Status status, std::chrono::milliseconds limit = 30s) {
    // Returns false once the limit passes without the status having been seen.
    return waitUntil([&] { return tunnelStatus() == status; }, limit);
  }

  QTemporaryDir stateDir;
  QTemporaryDir workDir;
  TempSettings settings;
  QString secret;
  QProcessRunner runner;
  // Members are destroyed in reverse order: the client goes before the daemon, and the temporary
  // folders go last, after the daemon has stopped using them.
  std::unique_ptr<ServiceDaemon> daemon;
  std::unique_ptr<DesktopVpnService> client;
};

}  // namespace service_test
