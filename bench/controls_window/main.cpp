// The toolkit's floor for the start-up benchmark: what any window made like the app's costs before
// the app adds anything of its own. A Qt Quick Controls (Basic) application window of the app's
// size, with a four-tab bar, a busy indicator and a line of text, from the same Qt, reporting its
// first frame the way the app does (see app/desktop/first_frame_report.h).
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

const char* kWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
ApplicationWindow {
    width: 450; height: 700; visible: true; color: "black"
    Column {
        anchors.fill: parent
        Text { text: "Window"; color: "white"; font.pixelSize: 20; font.weight: 600 }
        TabBar {
            width: parent.width
            Repeater {
                model: ["One", "Two", "Three", "Four"]
                TabButton { required property string modelData; text: modelData }
            }
        }
        BusyIndicator { running: true }
    }
}
)";

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(QByteArray(kWindow));
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (!window) return 1;
  bool ok = false;
  const qint64 startNs = qEnvironmentVariable("ORLIMO_START_MONOTONIC_NS").toLongLong(&ok);
  std::atomic_bool reported = false;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [startNs, ok, &reported] {
    if (!ok || reported.exchange(true)) return;
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "first-frame-ms %.1f cpu-ms %.1f\n", (nowNs - startNs) / 1e6,
                 static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
    std::fflush(stderr);
  }, Qt::DirectConnection);
  return QGuiApplication::exec();
}
