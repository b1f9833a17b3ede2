// The main of every benchmark program: Google Benchmark on a Qt application object (sockets,
// timers and child processes need its event loop), with the services' console lines silenced.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "console.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  console::setOutput(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
