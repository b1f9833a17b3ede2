#include "console.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace console {
namespace {
std::atomic<std::FILE*> output{stdout};
}

void setOutput(std::FILE* stream) {
  output.store(stream);
}

void printLine(std::string_view line) {
  std::FILE* const stream = output.load();
  if (stream == nullptr) return;
  // One write per line: the stream locks each call, so lines printed from several threads at
  // once never run into each other.
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void printLine(const QString& line) {
  const QByteArray utf8 = line.toUtf8();
  printLine(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace console
