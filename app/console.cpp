#include "console.h"

#include <cstdio>

namespace console {
namespace {
std::FILE* output = stdout;
}

void setOutput(std::FILE* stream) {
  output = stream;
}

void printLine(std::string_view line) {
  if (output == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), output);
  std::fputc('\n', output);
  std::fflush(output);
}

void printLine(const QString& line) {
  const QByteArray utf8 = line.toUtf8();
  printLine(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace console
