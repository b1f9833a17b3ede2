// The Logs tab opening over a service log that holds one line of 7.5 MiB, as the window draws it.
// The log arrives as a fetch delivers it (one text, split into lines, taken by the home
// controller's logs), and the tab comes on screen with it. Prints the longest time the event loop
// went without turning in the second from the arrival on, frames drawn included, and how many
// frames were drawn, as "max-stall-ms <ms> frames <n>". Run by logs_tab_bench.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "console.h"
#include "desktop/local_only_network.h"
#include "pages/logs/home_logs.h"
#include "support/stall_meter.h"

Q_IMPORT_QML_PLUGIN(OrlimoPlugin)

namespace {

constexpr qsizetype kLongLine = 15 * 512 * 1024;  // 7.5 MiB
constexpr int kMeasuredMs = 1000;

const char* const kWindow = R"(
import QtQuick
import Orlimo
Window {
    id: window
    width: 450; height: 700; visible: true; color: "black"
    property QtObject logs
    property bool tabShown: false
    Loader {
        anchors.fill: parent
        active: window.tabShown
        sourceComponent: LogsTab { logs: window.logs }
    }
}
)";

// The service's log as one fetch delivers it: ordinary lines around one of 7.5 MiB.
QString fetchedLog() {
  const QString time = QStringLiteral("time=\"2026-12-15T10:00:%1Z\" level=info ");
  QString text;
  for (int i = 0; i < 20; ++i) text += time.arg(i, 2, 10, QLatin1Char('0')) + QStringLiteral("msg=\"Handshake message sent\"\n");
  text += time.arg(20) + QStringLiteral("msg=\"") + QString(kLongLine, u'x') + QStringLiteral("\"\n");
  for (int i = 21; i < 40; ++i) text += time.arg(i) + QStringLiteral("msg=\"Tunnel status\" vpnIp=10.42.0.5\n");
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  console::setOutput(nullptr);
  HomeLogs logs;
  QQmlApplicationEngine engine;
  desktop::keepOffTheNetwork(engine);
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.setInitialProperties({{QStringLiteral("logs"), QVariant::fromValue<QObject*>(logs.combinedLog())}});
  engine.loadData(kWindow);
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  const QString text = fetchedLog();

  StallMeter meter;
  int frames = -1;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    if (frames >= 0) ++frames;
  }, Qt::QueuedConnection);
  // Once the empty window is up, the log arrives and the tab opens.
  QTimer::singleShot(500, window, [&] {
    meter.start();
    frames = 0;
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
      if (!line.trimmed().isEmpty()) lines.append(line);
    }
    logs.updateServiceLog(lines);
    window->setProperty("tabShown", true);
    window->requestUpdate();
    // A loop held up for longer fires this late, and the meter counts the gap still open.
    QTimer::singleShot(kMeasuredMs, window, [&] {
      const double stallMs = static_cast<double>(meter.stop().count()) / 1000.0;
      std::printf("max-stall-ms %.1f frames %d\n", stallMs, frames);
      QGuiApplication::exit(frames > 0 ? 0 : 3);
    });
  });
  // Frames come at the display's rate; a window that draws none must not hang the bench.
  QTimer::singleShot(600'000, &app, [] { QGuiApplication::exit(2); });
  return QGuiApplication::exec();
}
