// Importing a device configuration from its file: reading and decoding the file, YAML reading,
// defaults, JSON encoding and the store's write. The time is the import's own; the peak memory is
// that of a fresh process (import_probe) importing the file, less that of one importing a
// configuration without hosts, so that start-up and the allocator's reuse of freed memory cancel.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

#include "platform/json_file_settings_store.h"
#include "services/config_service.h"
#include "support/device_configuration.h"

namespace {

QString writeConfiguration(const QTemporaryDir& dir, int hosts) {
  const QString path = QDir(dir.path()).filePath(QStringLiteral("hosts-%1.yaml").arg(hosts));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
  file.write(QByteArray::fromStdString(deviceConfiguration(hosts)));
  return path;
}

// The peak resident memory of a fresh process that imports the file, in KiB.
double freshImportPeakKiB(const QString& path) {
  QProcess probe;
  probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/import_probe"), {path});
  if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    throw std::runtime_error("import_probe failed: " + probe.readAllStandardError().toStdString());
  }
  const auto match = QRegularExpression(QStringLiteral("peak_KiB (\\d+)")).match(QString::fromUtf8(probe.readAllStandardOutput()));
  if (!match.hasMatch()) throw std::runtime_error("import_probe printed no peak");
  return match.captured(1).toDouble();
}

void importConfiguration(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = writeConfiguration(dir, static_cast<int>(state.range(0)));
  const QString emptyPath = writeConfiguration(dir, 0);
  JsonFileSettingsStore store(QDir(dir.path()).filePath(QStringLiteral("settings")));
  for (auto _ : state) ConfigService::saveConfig(store, ConfigService::readConfigFile(path));

  state.counters["input_KiB"] = static_cast<double>(QFile(path).size()) / 1024.0;
  const double peak = freshImportPeakKiB(path);
  state.counters["fresh_peak_KiB"] = peak;
  state.counters["peak_over_empty_KiB"] = peak - freshImportPeakKiB(emptyPath);
}
BENCHMARK(importConfiguration)->Arg(150)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
