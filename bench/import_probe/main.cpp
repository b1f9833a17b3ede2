// Imports one configuration file into a new settings folder, as `orlimoctl import` does, and
// prints the process's peak resident memory. import_bench starts it afresh for each measurement,
// so that no memory of an earlier run (the allocator's free lists) hides what an import needs.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

#include "console.h"
#include "platform/json_file_settings_store.h"
#include "services/config_service.h"
#include "support/peak_memory.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: import_probe FILE\n");
    return 2;
  }
  console::setOutput(nullptr);
  QTemporaryDir folder;
  JsonFileSettingsStore store(folder.path());
  try {
    ConfigService::saveConfig(store, ConfigService::readConfigFile(QString::fromLocal8Bit(argv[1])));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "import_probe: %s\n", e.what());
    return 1;
  }
  std::printf("peak_KiB %lld\n", static_cast<long long>(peak_memory::peakKiB()));
  return 0;
}
