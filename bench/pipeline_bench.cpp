// The whole connect pipeline on meshes of 1, 10, 200 and 1000 static-host destinations that
// answer the probe (UDP hosts on loopback, answering from a thread of their own as a Nebula node
// does), and 200 with
// one silent destination among them. All probes run together: an all-answering mesh should cost
// about one round trip plus the app's own work per destination, a mesh with a silent destination
// the three one-second tries, not more (nor less).
//
// The yardstick is a raw UDP echo round trip to the same kind of host, from a plain socket that
// goes through none of the app's code (nor Qt's socket set-up, where a slow step would hide in
// the yardstick as well as in the figure it is meant to explain).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "async/wait_for.h"
#include "config_manip/pipeline.h"
#include "document/document.h"
#include "platform/system_host_resolver.h"
#include "support/probe_mesh.h"
#include "support/udp_echo_hosts.h"

namespace {

void runPipeline(benchmark::State& state, int destinations, int silent) {
  ProbeMesh mesh(destinations, silent);
  SystemHostResolver resolver;
  size_t lines = 0;
  const LogCallback log = [&lines](const QString&) { ++lines; };
  QString out;
  for (auto _ : state) {
    out = async::waitFor(config_manip::applyAllConfigProcessing(mesh.store, resolver, config_manip::ProcessingSettings{},
                                                                mesh.json, std::nullopt, log));
  }
  const Document result = document::parseJson(out.toStdString());
  state.counters["destinations"] = destinations;
  state.counters["destinations_kept"] = static_cast<double>(result["static_host_map"].size());
}

void BM_PipelineAllAnswering(benchmark::State& state) {
  runPipeline(state, static_cast<int>(state.range(0)), 0);
}
BENCHMARK(BM_PipelineAllAnswering)
    ->Arg(1)
    ->Arg(10)
    ->Arg(200)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_PipelineOneSilent(benchmark::State& state) {
  runPipeline(state, 200, 1);
}
BENCHMARK(BM_PipelineOneSilent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// One datagram to a host of the same kind as the pipeline's and its answer, from a plain socket.
void BM_RawUdpEchoRoundTrip(benchmark::State& state) {
  const UdpEchoHosts host(1, 0);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(host.ports().front());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char datagram[17] = {1, 1};
  char answer[64];
  for (auto _ : state) {
    ::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (::recv(fd, answer, sizeof answer, 0) < 0) {
      state.SkipWithError("no answer");
      break;
    }
  }
  ::close(fd);
}
BENCHMARK(BM_RawUdpEchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
