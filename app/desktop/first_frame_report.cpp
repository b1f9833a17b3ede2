/*
 * Prints start-up latency once. The start reading comes from the environment, and a direct
 * connection to the window's frame swaps runs the handler on the render thread, where the first
 * swap prints elapsed and CPU milliseconds.
 */
#include "desktop/first_frame_report.h"

#include <QQuickWindow>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <ctime>

void reportFirstFrame(QQuickWindow* window) {
  bool ok = false;
  const qint64 startNs = qEnvironmentVariable("ORLIMO_START_MONOTONIC_NS").toLongLong(&ok);
  if (!ok || !window) return;
  // Frames are swapped on the render thread: only the first one reports.
  auto reported = std::make_shared<std::atomic_bool>(false);
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [startNs, reported] {
    // exchange returns the old flag, so only the first swap prints.
    if (reported->exchange(true)) return;
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "first-frame-ms %.1f cpu-ms %.1f\n", (nowNs - startNs) / 1e6,
                 static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
    std::fflush(stderr);
  }, Qt::DirectConnection);
}
