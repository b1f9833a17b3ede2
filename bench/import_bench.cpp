// Importing a device configuration: YAML reading, defaults, JSON encoding and the store's write.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "platform/json_file_settings_store.h"
#include "services/config_service.h"
#include "support/device_configuration.h"
#include "support/peak_memory.h"

namespace {

void importConfiguration(benchmark::State& state) {
  const QString text = QString::fromStdString(deviceConfiguration(static_cast<int>(state.range(0))));
  QTemporaryDir dir;
  JsonFileSettingsStore store(dir.path());
  const int64_t before = peak_memory::currentKiB();
  peak_memory::reset();
  for (auto _ : state) ConfigService::saveConfig(store, text);
  state.counters["input_KiB"] = static_cast<double>(text.toUtf8().size()) / 1024.0;
  state.counters["peak_extra_KiB"] = static_cast<double>(peak_memory::peakKiB() - before);
}
BENCHMARK(importConfiguration)->Arg(150)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

