// The whole connect pipeline on a mesh of 200 static-host destinations that answer the probe
// (UDP responders on loopback, answering as a Nebula node does), and the same with one silent
// destination among them. All probes run together: the first case should cost about one round
// trip, the second about the three one-second tries of the silent destination, not more.
#include <benchmark/benchmark.h>

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <memory>
#include <stdexcept>
#include <vector>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "document/document.h"
#include "platform/json_file_settings_store.h"
#include "platform/system_host_resolver.h"
#include "services/config_service.h"

namespace {

constexpr int kDestinations = 200;

// Answers every datagram with a 16-byte datagram, or stays silent.
class Responder {
 public:
  explicit Responder(bool answers) {
    if (!socket_.bind(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot bind a responder");
    if (answers) {
      QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
        while (socket_.hasPendingDatagrams()) {
          const QNetworkDatagram datagram = socket_.receiveDatagram();
          socket_.writeDatagram(QByteArray(16, '\x12'), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
        }
      });
    }
  }
  std::string destination() const { return "127.0.0.1:" + std::to_string(socket_.localPort()); }

 private:
  QUdpSocket socket_;
};

// A stored device configuration whose static hosts are the responders, one mesh address each;
// the first `silent` of them never answer.
struct Mesh {
  explicit Mesh(int silent) : store(dir.path()) {
    Document map = Document::object();
    Document hosts = Document::array();
    for (int i = 0; i < kDestinations; ++i) {
      responders.push_back(std::make_unique<Responder>(i >= silent));
      const std::string ip = "10.42." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
      map[ip] = Document::array({responders.back()->destination()});
      if (i < 3) hosts.push_back(ip);
    }
    const Document doc{{"pki", {{"ca", "ca"}, {"cert", "cert"}, {"key", "key"}}},
                       {"static_host_map", map},
                       {"lighthouse", {{"am_lighthouse", false}, {"hosts", hosts}}},
                       {"relay", {{"am_relay", false}, {"relays", hosts}}},
                       {"tsrn_ip_range", "10.42.0.0/16"},
                       {"tsrn_lighthouse_names", {"lh1", "lh2", "lh3"}}};
    ConfigService::saveConfig(store, QString::fromStdString(doc.dump()));
    json = *ConfigService::loadSavedConfig(store);
  }

  QTemporaryDir dir;
  JsonFileSettingsStore store;
  std::vector<std::unique_ptr<Responder>> responders;
  QString json;
};

void runPipeline(benchmark::State& state, int silent) {
  Mesh mesh(silent);
  SystemHostResolver resolver;
  size_t lines = 0;
  const LogCallback log = [&lines](const QString&) { ++lines; };
  QString out;
  for (auto _ : state) {
    out = async::waitFor(config_manip::applyAllConfigProcessing(mesh.store, resolver, config_manip::ProcessingSettings{},
                                                                mesh.json, std::nullopt, log));
  }
  const Document result = document::parseJson(out.toStdString());
  state.counters["destinations_kept"] = static_cast<double>(result["static_host_map"].size());
}

void BM_PipelineAllAnswering(benchmark::State& state) {
  runPipeline(state, 0);
}
BENCHMARK(BM_PipelineAllAnswering)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PipelineOneSilent(benchmark::State& state) {
  runPipeline(state, 1);
}
BENCHMARK(BM_PipelineOneSilent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The round trip that the all-answering case is measured against: one probe of one responder.
void BM_OneProbeRoundTrip(benchmark::State& state) {
  Responder responder(true);
  SystemHostResolver resolver;
  const QString destination = QString::fromStdString(responder.destination());
  for (auto _ : state) {
    if (!async::waitFor(config_manip::probeStaticHost(resolver, destination))) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_OneProbeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

