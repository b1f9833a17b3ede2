// The Config tab's state with a document of about 1 MB: formatting it for the card (work done on
// a worker), and the whole opening of the tab as the event loop sees it (the document read, the
// device list fetched, folded into the document and stored, the exit nodes taken). The counter
// max_stall_ms is the longest gap between two turns of the loop over all iterations; drawing the
// blocks in view comes on top (the screen test prints that figure).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

#include "platform/json_file_settings_store.h"
#include "services/config_service.h"
#include "platform/nats_client.h"
#include "support/stall_meter.h"
#include "support/replying_nats_client.h"
#include "widgets/config_tab_state.h"

namespace {

constexpr int kPaddingHosts = 24'000;  // brings the document to about 1 MB

QString megabyteDocument() {
  std::string hosts = R"({"127.0.0.1":["lh.example.net:4242"])";
  for (int i = 0; i < kPaddingHosts; ++i) {
    hosts += ",\"10." + std::to_string(i / 62500) + "." + std::to_string(i / 250 % 250) + "." +
             std::to_string(i % 250 + 1) + "\":[\"host-" + std::to_string(i) + ".example.net:4242\"]";
  }
  hosts += "}";
  return QString::fromStdString(R"({"pki":{"ca":"ca"},"lighthouse":{"hosts":["127.0.0.1"]},"static_host_map":)" + hosts +
                                R"(,"tsrn_api_key":"key","tsrn_device_name":"me"})");
}

const QByteArray kDevices = R"([{"ip":"127.0.0.1","name":"lighthouse","isLighthouse":true},
  {"ip":"10.42.0.4","name":"exit-a","isExitNode":true},{"ip":"10.42.0.9","name":"exit-b","isExitNode":true}])";

void BM_FormatOneMegabyte(benchmark::State& state) {
  const QString document = megabyteDocument();
  for (auto _ : state) benchmark::DoNotOptimize(ConfigTabState::formatJsonConfig(document));
  state.counters["document_KiB"] = static_cast<double>(document.toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_FormatOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_OpenTabWithOneMegabyte(benchmark::State& state) {
  const QString document = megabyteDocument();
  QTemporaryDir dir;
  JsonFileSettingsStore store(dir.path());
  ConfigTabOptions options;
  options.assetsDirectory = dir.path();
  ConfigService::updateConfigDirectly(store, document);  // as the home page hands it in
  StallMeter meter;
  std::chrono::microseconds longest{0};
  for (auto _ : state) {
    meter.start();
    ConfigTabState tab(ConfigTabServices{store, [] { return std::make_unique<ReplyingNatsClient>(kDevices); }}, document,
                       std::nullopt, options);
    while (tab.isFormatting() || tab.isFetchingDevices()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, meter.stop());
    if (tab.exitNodes().size() != 2) state.SkipWithError("the fetched exit nodes were not taken");
  }
  state.counters["max_stall_ms"] = static_cast<double>(longest.count()) / 1000.0;
  state.counters["document_KiB"] = static_cast<double>(document.toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_OpenTabWithOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
