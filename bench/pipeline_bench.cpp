// The whole connect pipeline on a mesh of 200 static-host destinations that answer the probe
// (UDP responders on loopback, answering as a Nebula node does), and the same with one silent
// destination among them. All probes run together: the first case should cost about one round
// trip, the second about the three one-second tries of the silent destination, not more.
#include <benchmark/benchmark.h>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "document/document.h"
#include "platform/system_host_resolver.h"
#include "support/probe_mesh.h"

namespace {

constexpr int kDestinations = 200;

void runPipeline(benchmark::State& state, int silent) {
  ProbeMesh mesh(kDestinations, silent);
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
  ProbeResponder responder(true);
  SystemHostResolver resolver;
  const QString destination = QString::fromStdString(responder.destination());
  for (auto _ : state) {
    if (!async::waitFor(config_manip::probeStaticHost(resolver, destination))) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_OneProbeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

