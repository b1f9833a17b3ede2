// The Logs tab drawn in a window of its own, in one of four scenes, given as the argument:
//   long-line  the tab opens as a service log that holds one line of 7.5 MiB arrives;
//   open       the tab opens over a service log of 100,000 lines already held, for the first time
//              (its QML types are loaded with it);
//   reopen     the same, after the tab was shown once and closed, as when the user comes back;
//   type       with the tab open over 100,000 lines, a search is typed into the field key by key
//              and deleted again, each key waiting for the frame it brought.
// The log arrives as a fetch delivers it (split into lines, taken by the home controller's logs).
// long-line, open and reopen print the longest time the event loop went without turning in the second
// from the change on, frames drawn included, and how many frames were drawn, as
// "max-stall-ms <ms> frames <n>". type prints the time from each key to its frame on screen as
// "keystroke-ms median <ms> max <ms> keys <n>". Run by logs_tab_bench.
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "console.h"
#include "desktop/local_only_network.h"
#include "pages/logs/home_logs.h"
#include "support/stall_meter.h"

Q_IMPORT_QML_PLUGIN(OrlimoPlugin)

namespace {

constexpr qsizetype kLongLine = 15 * 512 * 1024;  // 7.5 MiB
constexpr int kManyLines = 100'000;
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

QString timeAt(int n) {
  return QDateTime(QDate(2026, 12, 15), QTime(0, 0), QTimeZone::utc()).addMSecs(qint64{n} * 500).toString(Qt::ISODateWithMs);
}

// The service's log as one fetch delivers it: ordinary lines around one of 7.5 MiB.
QStringList logWithALongLine() {
  const QString time = QStringLiteral("time=\"2026-12-15T10:00:%1Z\" level=info ");
  QString text;
  for (int i = 0; i < 20; ++i) text += time.arg(i, 2, 10, QLatin1Char('0')) + QStringLiteral("msg=\"Handshake message sent\"\n");
  text += time.arg(20) + QStringLiteral("msg=\"") + QString(kLongLine, u'x') + QStringLiteral("\"\n");
  for (int i = 21; i < 40; ++i) text += time.arg(i) + QStringLiteral("msg=\"Tunnel status\" vpnIp=10.42.0.5\n");
  QStringList lines;
  for (const QString& line : text.split(u'\n')) {
    if (!line.trimmed().isEmpty()) lines.append(line);
  }
  return lines;
}

// A long service log of the usual mix of levels and messages.
QStringList manyLines(int count) {
  static const char* const levels[] = {"info", "info", "info", "debug", "debug", "warning", "error"};
  QStringList lines;
  lines.reserve(count);
  for (int n = 0; n < count; ++n)
    lines.append(QStringLiteral("time=\"%1\" level=%2 msg=\"Handshake message sent\" handshake=\"map[stage:1 style:ix_psk0]\" "
                                "udpAddr=\"127.0.0.%3:4242\" vpnIp=10.42.0.%4")
                     .arg(timeAt(n), QLatin1String(levels[n % 7]))
                     .arg(n % 250 + 1)
                     .arg(n % 200 + 2));
  return lines;
}

// Measures the event loop from the log's arrival or the tab's opening through its first second.
void measureStall(QQuickWindow* window, HomeLogs& logs, const QStringList& arriving) {
  static StallMeter meter;
  static int frames = -1;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
    if (frames >= 0) ++frames;
  }, Qt::QueuedConnection);
  meter.start();
  frames = 0;
  if (!arriving.isEmpty()) logs.updateServiceLog(arriving);
  window->setProperty("tabShown", true);
  window->requestUpdate();
  // A loop held up for longer fires this late, and the meter counts the gap still open.
  QTimer::singleShot(kMeasuredMs, window, [] {
    const double stallMs = static_cast<double>(meter.stop().count()) / 1000.0;
    std::printf("max-stall-ms %.1f frames %d\n", stallMs, frames);
    QGuiApplication::exit(frames > 0 ? 0 : 3);
  });
}

// Types a search key by key and deletes it again, timing each key to the frame that shows it.
class Typist {
 public:
  explicit Typist(QQuickWindow* window) : window_(window) {
    // The frame is swapped on the render thread: read the clock there, not a queued turn later.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
      if (waiting_.exchange(false)) swappedNs_.store(clock_.nsecsElapsed());
    }, Qt::DirectConnection);
    clock_.start();
  }

  void start() {
    auto* field = window_->findChild<QQuickItem*>(QStringLiteral("logSearchField"));
    if (!field) {
      std::fprintf(stderr, "no search field\n");
      QGuiApplication::exit(4);
      return;
    }
    field->forceActiveFocus();
    const QString query = QStringLiteral("handshake 127.0.0.1");
    for (int round = 0; round < 2; ++round) {
      for (QChar c : query) keys_.push_back({Qt::Key_unknown, QString(c)});
      for (qsizetype i = 0; i < query.size(); ++i) keys_.push_back({Qt::Key_Backspace, QString()});
    }
    next();
  }

 private:
  struct Key {
    int code;
    QString text;
  };

  void next() {
    if (done_ == keys_.size()) return report();
    const Key& key = keys_[done_++];
    waiting_ = true;
    const qint64 pressedNs = clock_.nsecsElapsed();
    QKeyEvent press(QEvent::KeyPress, key.code, Qt::NoModifier, key.text);
    QKeyEvent release(QEvent::KeyRelease, key.code, Qt::NoModifier, key.text);
    QCoreApplication::sendEvent(window_, &press);
    QCoreApplication::sendEvent(window_, &release);
    waitForFrame(pressedNs);
  }

  void waitForFrame(qint64 pressedNs) {
    if (waiting_) {
      QTimer::singleShot(0, window_, [this, pressedNs] { waitForFrame(pressedNs); });
      return;
    }
    timesMs_.push_back(static_cast<double>(swappedNs_.load() - pressedNs) / 1e6);
    // A pause between keys, as a fast typist leaves.
    QTimer::singleShot(60, window_, [this] { next(); });
  }

  void report() {
    std::vector<double> sorted = timesMs_;
    std::sort(sorted.begin(), sorted.end());
    std::printf("keystroke-ms median %.1f max %.1f keys %zu\n", sorted[sorted.size() / 2], sorted.back(), sorted.size());
    QGuiApplication::exit(0);
  }

  QQuickWindow* window_;
  QElapsedTimer clock_;
  std::atomic<bool> waiting_{false};
  std::atomic<qint64> swappedNs_{0};
  std::vector<Key> keys_;
  size_t done_ = 0;
  std::vector<double> timesMs_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  console::setOutput(nullptr);
  const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("long-line");
  if (scene != u"long-line" && scene != u"open" && scene != u"reopen" && scene != u"type") {
    std::fprintf(stderr, "usage: logs_tab_window [long-line|open|reopen|type [lines]]\n");
    return 64;
  }
  HomeLogs logs;
  // A second argument sets the number of lines, to tell the cost of the lines from the tab's own.
  const int count = argc > 2 ? std::atoi(argv[2]) : kManyLines;
  if (scene != u"long-line") logs.updateServiceLog(manyLines(count));
  QQmlApplicationEngine engine;
  desktop::keepOffTheNetwork(engine);
  engine.addImportPath(QStringLiteral("qrc:/"));
  engine.setInitialProperties({{QStringLiteral("logs"), QVariant::fromValue<QObject*>(logs.combinedLog())},
                               {QStringLiteral("tabShown"), scene == u"type" || scene == u"reopen"}});
  engine.loadData(kWindow);
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());

  Typist typist(window);
  if (scene == u"reopen") QTimer::singleShot(250, window, [window] { window->setProperty("tabShown", false); });
  // Once the window is up and settled, the scene plays.
  QTimer::singleShot(500, window, [&] {
    if (scene == u"type") typist.start();
    else measureStall(window, logs, scene == u"long-line" ? logWithALongLine() : QStringList());
  });
  // Frames come at the display's rate; a window that draws none must not hang the bench.
  QTimer::singleShot(600'000, &app, [] { QGuiApplication::exit(2); });
  return QGuiApplication::exec();
}
