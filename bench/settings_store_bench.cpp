// Reading settings: from the in-memory copy, and when the file changed (read and parsed again),
// for a store holding a small set of choices and one holding a 1 MB document as well.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>

#include "platform/file_stamp.h"
#include "platform/json_file_settings_store.h"
#include "services/settings_keys.h"

namespace {

// A store whose file is old enough for its copy to be trusted: `documentBytes` of document text
// beside the usual small keys.
struct FilledStore {
  explicit FilledStore(int documentBytes) : store(dir.path()) {
    store.write(settings_keys::kNebulaYaml, QString(documentBytes, 'x'));
    store.write(settings_keys::kUseRelays, false);
    store.write(settings_keys::kAllowedDevicesJson, QStringLiteral(R"({"laptop":true,"phone":false})"));
    while (!FileStamp::of(store.filePath()).isSettled(QDateTime::currentMSecsSinceEpoch())) QThread::msleep(10);
  }
  QTemporaryDir dir;
  JsonFileSettingsStore store;
};

void readFromCopy(benchmark::State& state) {
  FilledStore filled(static_cast<int>(state.range(0)));
  const int readsBefore = filled.store.fileReads();
  for (auto _ : state) benchmark::DoNotOptimize(filled.store.read(settings_keys::kUseRelays));
  state.counters["file_reads"] = filled.store.fileReads() - readsBefore;
}
BENCHMARK(readFromCopy)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void readAfterAChange(benchmark::State& state) {
  FilledStore filled(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh store has no copy: this is the cost of a read when the file changed.
    JsonFileSettingsStore store(filled.dir.path());
    benchmark::DoNotOptimize(store.read(settings_keys::kUseRelays));
  }
}
BENCHMARK(readAfterAChange)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
