// How long the event loop is held up (the window frozen) by the document work of an import and
// of a connect: a 1 MB configuration imported, and the connect pipeline on a document of 200
// static hosts (about 20 KB) and on one of 1 MB with the same hosts. The counter max_stall_ms
// is the longest gap between two turns of the loop over all iterations; the goal is below 50.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <qcoro/qcorotimer.h>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "platform/json_file_settings_store.h"
#include "platform/system_host_resolver.h"
#include "services/config_service.h"
#include "support/device_configuration.h"
#include "support/probe_mesh.h"
#include "support/stall_meter.h"

namespace {

constexpr int kImportHosts = 8000;  // about 1 MB of YAML
constexpr int kMeshHosts = 200;
constexpr int kPaddingRoutes = 12000;  // brings the 200-host document to about 1 MB

// Runs the task made by `operation` once per iteration on the event loop and reports the
// longest stall seen.
void measureStalls(benchmark::State& state, const std::function<QCoro::Task<void>()>& operation) {
  StallMeter meter;
  std::chrono::microseconds longest{0};
  for (auto _ : state) {
    meter.start();
    async::waitFor(operation());
    longest = std::max(longest, meter.stop());
  }
  state.counters["max_stall_ms"] = static_cast<double>(longest.count()) / 1000.0;
}

// The floor: an idle loop for 300 ms. What the machine's load alone costs the loop.
void BM_StallIdleBaseline(benchmark::State& state) {
  measureStalls(state, []() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(300)); });
}
BENCHMARK(BM_StallIdleBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StallImport1MB(benchmark::State& state) {
  const QString text = QString::fromStdString(deviceConfiguration(kImportHosts));
  QTemporaryDir dir;
  JsonFileSettingsStore store(dir.path());
  measureStalls(state, [&]() -> QCoro::Task<void> { co_await ConfigService::saveConfigAsync(store, text); });
  state.counters["input_KiB"] = static_cast<double>(text.toUtf8().size()) / 1024.0;
}
BENCHMARK(BM_StallImport1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void runPipeline(benchmark::State& state, int paddingRoutes) {
  ProbeMesh mesh(kMeshHosts, 0, paddingRoutes);
  SystemHostResolver resolver;
  const LogCallback log = [](const QString&) {};
  measureStalls(state, [&]() -> QCoro::Task<void> {
    co_await config_manip::applyAllConfigProcessing(mesh.store, resolver, config_manip::ProcessingSettings{}, mesh.json,
                                                    std::nullopt, log);
  });
  state.counters["document_KiB"] = static_cast<double>(mesh.json.toUtf8().size()) / 1024.0;
}

void BM_StallPipeline200Hosts(benchmark::State& state) {
  runPipeline(state, 0);
}
BENCHMARK(BM_StallPipeline200Hosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StallPipeline1MB(benchmark::State& state) {
  runPipeline(state, kPaddingRoutes);
}
BENCHMARK(BM_StallPipeline1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
