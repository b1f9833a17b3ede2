// The background service with a real tunnel in the network-namespace lab (root and /dev/net/tun
// needed; skipped with an error elsewhere): the service program runs in the device namespace,
// the lighthouse in its own; this process joins the device namespace to talk to the service
// through the app's client. Measures the time from a connect to "connected" (the handshake in
// Nebula's log), from a stop to "disconnected", and the service's resident memory while idle and
// with a tunnel up, and its Nebula child's (counters in KiB).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <unistd.h>

#include "async/wait_for.h"
#include "platform/json_file_settings_store.h"
#include "platform/qprocess_runner.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"
#include "state/service_state.h"
#include "support/lab_mesh.h"
#include "support/netns_lab.h"
#include "support/test_paths.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

int64_t residentKiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

// The first child process of a process (the service's Nebula); 0 when none.
qint64 firstChild(qint64 pid) {
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
  if (!children.open(QIODevice::ReadOnly)) return 0;
  return children.readAll().trimmed().split(' ').first().toLongLong();
}

// This thread's network namespace, for a while.
class NamespaceVisit {
 public:
  explicit NamespaceVisit(const QString& ns) : home_(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const int target = ::open(QStringLiteral("/var/run/netns/%1").arg(ns).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    entered_ = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
  }
  ~NamespaceVisit() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    ::close(home_);
  }
  bool entered() const { return entered_; }

 private:
  int home_;
  bool entered_ = false;
};

// The lab, the lighthouse, the service program in the device namespace and a client of it.
class Stand {
 public:
  static Stand* get(benchmark::State& state) {
    static std::unique_ptr<Stand> stand;
    static QString failure;
    if (!stand && failure.isEmpty()) {
      if (const auto reason = NetnsLab::unavailableReason()) {
        failure = *reason;
      } else {
        try {
          stand = std::make_unique<Stand>();
        } catch (const std::exception& error) {
          failure = QString::fromUtf8(error.what());
        }
      }
    }
    if (!stand) state.SkipWithError(("the lab is not available: " + failure).toStdString().c_str());
    return stand.get();
  }

  Stand() {
    lab_mesh::makeCertificates(dir.path());
    lab_mesh::startLighthouse(lab, dir.path());
    const QString stateDir = dir.filePath("service-state");
    ServiceState(stateDir).setSecret(ConfigService::getOrGenerateSecret(store).toUtf8());
    const QString program = testBinPath(QStringLiteral("data/assets/resources/tessarine-linux-") +
                                        (QSysInfo::currentCpuArchitecture().contains("arm") ? "arm64" : "amd64"));
    service = &lab.spawn(lab.device(), program, {"run", "--state-dir", stateDir});
    if (!NetnsLab::waitForOutput(*service, "listening on", 30s)) throw std::runtime_error("the service did not start");
    visit = std::make_unique<NamespaceVisit>(lab.device());
    if (!visit->entered()) throw std::runtime_error("cannot join the device namespace");
    DesktopVpnServiceOptions options;
    options.baseUrl = QStringLiteral("http://127.0.0.1:27475");
    options.disconnectPause = 0ms;
    client = std::make_unique<DesktopVpnService>(store, runner, options);
    client->useStoredSecret();
    config = QString::fromStdString(deviceConfig().dump());
  }

  ~Stand() {
    client.reset();
    visit.reset();  // back home before the lab removes the namespaces
  }

  Json deviceConfig() const {
    const QString d = dir.path();
    Json c;
    c["pki"] = {{"ca", lab_mesh::read(d, "ca.crt").toStdString()},
                {"cert", lab_mesh::read(d, "device.crt").toStdString()},
                {"key", lab_mesh::read(d, "device.key").toStdString()}};
    c["static_host_map"] = {{lab_mesh::kLighthouseMesh.toStdString(),
                             {(NetnsLab::kLighthouseUnderlay + ':' + QString::number(lab_mesh::kLighthousePort)).toStdString()}}};
    c["lighthouse"] = {{"hosts", {lab_mesh::kLighthouseMesh.toStdString()}}};
    c["listen"] = {{"host", "0.0.0.0"}, {"port", 0}};
    c["tun"] = {{"dev", "odzdv0"}};
    c["firewall"] = {{"outbound", {{{"port", "any"}, {"proto", "any"}, {"host", "any"}}}},
                     {"inbound", {{{"port", "any"}, {"proto", "icmp"}, {"host", "any"}}}}};
    return c;
  }

  // Asks the service until it reports the word; false after the limit.
  bool waitForStatus(const QString& word, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
      if (async::waitFor(client->getStatus()) == word) return true;
    }
    return false;
  }

  qint64 servicePid() const { return service->processId(); }

  QTemporaryDir dir;
  QTemporaryDir settingsDir;
  JsonFileSettingsStore store{settingsDir.path()};
  QProcessRunner runner;
  NetnsLab lab;
  QProcess* service = nullptr;
  std::unique_ptr<NamespaceVisit> visit;
  std::unique_ptr<DesktopVpnService> client;
  QString config;
};

void BM_ConnectToConnected(benchmark::State& state) {
  Stand* stand = Stand::get(state);
  if (!stand) return;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    async::waitFor(stand->client->connect(stand->config));
    if (!stand->waitForStatus(QStringLiteral("connected"))) {
      state.SkipWithError("no handshake");
      break;
    }
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    async::waitFor(stand->client->disconnect());
  }
}
BENCHMARK(BM_ConnectToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DisconnectToDisconnected(benchmark::State& state) {
  Stand* stand = Stand::get(state);
  if (!stand) return;
  for (auto _ : state) {
    async::waitFor(stand->client->connect(stand->config));
    if (!stand->waitForStatus(QStringLiteral("connected"))) {
      state.SkipWithError("no handshake");
      break;
    }
    QElapsedTimer clock;
    clock.start();
    async::waitFor(stand->client->disconnect());
    if (!stand->waitForStatus(QStringLiteral("disconnected"))) {
      state.SkipWithError("the tunnel did not stop");
      break;
    }
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
}
BENCHMARK(BM_DisconnectToDisconnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ServiceResidentMemory(benchmark::State& state) {
  Stand* stand = Stand::get(state);
  if (!stand) return;
  int64_t idle = 0;
  int64_t up = 0;
  int64_t nebula = 0;
  for (auto _ : state) {
    async::waitFor(stand->client->disconnect());
    idle = residentKiB(stand->servicePid());
    async::waitFor(stand->client->connect(stand->config));
    stand->waitForStatus(QStringLiteral("connected"));
    // A few table and log reads, as the app makes them while the tunnel is up.
    for (int i = 0; i < 5; ++i) {
      async::waitFor(stand->client->getTunnelStatus());
      async::waitFor(stand->client->getLogs());
    }
    up = residentKiB(stand->servicePid());
    nebula = residentKiB(firstChild(stand->servicePid()));
    async::waitFor(stand->client->disconnect());
  }
  state.counters["idle_KiB"] = static_cast<double>(idle);
  state.counters["tunnel_up_KiB"] = static_cast<double>(up);
  state.counters["nebula_KiB"] = static_cast<double>(nebula);
}
BENCHMARK(BM_ServiceResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
