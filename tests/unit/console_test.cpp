// Console lines printed from several threads at once stay whole.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "console.h"

namespace {

QByteArray readAll(std::FILE* file) {
  // Flushing pushes buffered writes into the file before it is rewound and read back.
  std::fflush(file);
  std::rewind(file);
  QByteArray text;
  char buffer[65536];
  while (const size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, static_cast<qsizetype>(n));
  return text;
}

}  // namespace

TEST(Console, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 10000;
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  console::setOutput(output);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread's line differs by its number and repeated letter, so a mix of two lines
      // matches no expected line.
      const std::string line = "worker-" + std::to_string(t) + std::string(40, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesEach; ++i) console::printLine(line);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Output goes back to stdout before the temporary file is closed.
  console::setOutput(stdout);
  const QByteArray text = readAll(output);
  std::fclose(output);

  QSet<QByteArray> expected;
  for (int t = 0; t < kThreads; ++t) {
    expected.insert(QByteArray::fromStdString("worker-" + std::to_string(t) + std::string(40, static_cast<char>('a' + t))));
  }
  ASSERT_TRUE(text.endsWith('\n'));
  // The final line feed is dropped so that split yields no empty trailing entry.
  const QList<QByteArray> lines = text.chopped(1).split('\n');
  EXPECT_EQ(lines.size(), kThreads * kLinesEach);
  int broken = 0;
  for (const QByteArray& line : lines) {
    // Any line that is not exactly one of the eight expected lines counts as broken.
    if (!expected.contains(line)) ++broken;
  }
  EXPECT_EQ(broken, 0);
}
