// Writes keys to a settings store from a separate process, for the tests of the store's safety
// across processes and crashes.
//   settings_writer_tool DIR PREFIX COUNT [VALUE_BYTES]
// writes PREFIX0 .. PREFIX<COUNT-1>, each holding its own index padded to VALUE_BYTES characters.
// With COUNT 0 it rewrites the key PREFIX forever (until killed) with growing counters, and prints
// "written" once the first of those writes is done.
#include <QCoreApplication>
#include <cstdio>

#include "platform/json_file_settings_store.h"

namespace {

QString valueFor(long index, int bytes) {
  const QString number = QString::number(index);
  return number + QString(std::max(0, bytes - static_cast<int>(number.size())), QChar('x'));
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: settings_writer_tool DIR PREFIX COUNT [VALUE_BYTES]\n");
    return 2;
  }
  JsonFileSettingsStore store(args[1]);
  const QString prefix = args[2];
  const long count = args[3].toLong();
  const int bytes = args.size() > 4 ? args[4].toInt() : 0;
  try {
    if (count == 0) {
      store.writeText(prefix, valueFor(0, bytes));
      std::printf("written\n");
      std::fflush(stdout);
      for (long i = 1;; ++i) store.writeText(prefix, valueFor(i, bytes));
    }
    for (long i = 0; i < count; ++i) store.writeText(prefix + QString::number(i), valueFor(i, bytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
