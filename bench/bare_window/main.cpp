// The yardstick of the start-up benchmark: a bare Qt Quick window of the app's size from the same
// Qt, reporting its first frame the way the app does (see app/desktop/first_frame_report.h).
#include <QGuiApplication>
#include <QQuickView>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QQuickView view;
  view.setColor(Qt::black);
  view.resize(450, 700);
  bool ok = false;
  const qint64 startNs = qEnvironmentVariable("ORLIMO_START_MONOTONIC_NS").toLongLong(&ok);
  std::atomic_bool reported = false;
  QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [startNs, ok, &reported] {
    if (!ok || reported.exchange(true)) return;
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "first-frame-ms %.1f cpu-ms %.1f\n", (nowNs - startNs) / 1e6,
                 static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
    std::fflush(stderr);
  }, Qt::DirectConnection);
  view.show();
  return QGuiApplication::exec();
}
