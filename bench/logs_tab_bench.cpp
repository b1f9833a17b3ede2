// The Logs tab over a merged log of 100,000 lines: re-filtering on a change of level and on one
// typed or deleted character of the search, the cost of 50 new lines arriving (the merge of
// service and app lines included) and of 50 old ones dropped, with the tab on screen. And, drawn in
// a window: the tab opening over a log that holds one line of 7.5 MiB and over one of 100,000
// lines, and a search typed over 100,000 lines, from each key to its frame.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "pages/logs/combined_log_model.h"
#include "platform/clipboard.h"
#include "widgets/logs_tab_state.h"

namespace {

constexpr int kLines = 100'000;
using Level = LogsTabState::LogLevel;

struct NoClipboard : Clipboard {
  void setText(const QString&) override {}
};

QString serviceLine(int n) {
  static const char* const levels[] = {"info", "info", "info", "debug", "debug", "warning", "error"};
  const QDateTime at = QDateTime(QDate(2026, 12, 15), QTime(0, 0), QTimeZone::utc()).addMSecs(qint64{n} * 500);
  return QStringLiteral("time=\"%1\" level=%2 msg=\"Handshake message sent\" handshake=\"map[stage:1 style:ix_psk0]\" "
                        "udpAddr=\"127.0.0.%3:4242\" vpnIp=10.42.0.%4")
      .arg(at.toString(Qt::ISODateWithMs), QLatin1String(levels[n % 7]))
      .arg(n % 250 + 1)
      .arg(n % 200 + 2);
}

// A merged log of kLines service lines with the Logs tab's state over it.
struct LongLog {
  LongLog() : state(clipboard, {}) {
    QStringList lines;
    lines.reserve(kLines);
    for (int n = 0; n < kLines; ++n) lines.append(serviceLine(n));
    log.append(CombinedLogModel::Source::service, lines);
    state.setLogs(&log);
  }
  CombinedLogModel log;
  NoClipboard clipboard;
  LogsTabState state;
};

void BM_LevelChange(benchmark::State& bench) {
  LongLog fixture;
  const Level levels[] = {Level::Info, Level::Warn, Level::Debug};
  int next = 0;
  for (auto _ : bench) {
    fixture.state.setSelectedLevel(levels[next++ % 3]);
    benchmark::DoNotOptimize(fixture.state.shownCount());
  }
}
BENCHMARK(BM_LevelChange)->Unit(benchmark::kMillisecond);

// One character typed (the shown lines narrowed) and deleted again (everything filtered afresh).
void BM_TypeAndDeleteOneCharacter(benchmark::State& bench) {
  LongLog fixture;
  fixture.state.setSelectedLevel(Level::Debug);
  fixture.state.setSearchQuery(QStringLiteral("127.0.0.1"));
  for (auto _ : bench) {
    fixture.state.setSearchQuery(QStringLiteral("127.0.0.12"));
    benchmark::DoNotOptimize(fixture.state.shownCount());
    fixture.state.setSearchQuery(QStringLiteral("127.0.0.1"));
    benchmark::DoNotOptimize(fixture.state.shownCount());
  }
}
BENCHMARK(BM_TypeAndDeleteOneCharacter)->Unit(benchmark::kMillisecond);

// The first character of a search, from every line of the log.
void BM_FirstCharacterTyped(benchmark::State& bench) {
  LongLog fixture;
  fixture.state.setSelectedLevel(Level::Debug);
  for (auto _ : bench) {
    fixture.state.setSearchQuery(QStringLiteral("x"));
    benchmark::DoNotOptimize(fixture.state.shownCount());
    bench.PauseTiming();
    fixture.state.setSearchQuery(QString());
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_FirstCharacterTyped)->Unit(benchmark::kMillisecond);

// 50 new service lines and 50 app lines merged in, with the tab filtering them; then as many
// old ones dropped (not timed) so that the log keeps its length.
void BM_Append50Lines(benchmark::State& bench) {
  LongLog fixture;
  const bool withTab = bench.range(0) != 0;
  if (!withTab) fixture.state.setLogs(nullptr);
  int n = kLines;
  for (auto _ : bench) {
    QStringList service;
    QStringList app;
    for (int i = 0; i < 50; ++i) service.append(serviceLine(n++));
    for (int i = 0; i < 50; ++i) app.append(QStringLiteral("[23:59:59] Status: connected"));
    fixture.log.append(CombinedLogModel::Source::service, service);
    fixture.log.append(CombinedLogModel::Source::app, app);
    bench.PauseTiming();
    fixture.log.removeOldest(CombinedLogModel::Source::service, 50);
    fixture.log.removeOldest(CombinedLogModel::Source::app, 50);
    bench.ResumeTiming();
  }
  bench.SetLabel(withTab ? "merged log with the Logs tab" : "merged log alone");
}
BENCHMARK(BM_Append50Lines)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// 50 old service lines dropped from the head with the tab on screen, in one batch (as the merged
// log drops them) or one line at a time (as it used to), each followed by 50 new ones (not timed)
// so that the log keeps its length.
void BM_Drop50OldLines(benchmark::State& bench) {
  LongLog fixture;
  const bool oneBatch = bench.range(0) != 0;
  int n = kLines;
  for (auto _ : bench) {
    if (oneBatch) {
      fixture.log.removeOldest(CombinedLogModel::Source::service, 50);
    } else {
      for (int i = 0; i < 50; ++i) fixture.log.removeOldest(CombinedLogModel::Source::service, 1);
    }
    bench.PauseTiming();
    QStringList service;
    for (int i = 0; i < 50; ++i) service.append(serviceLine(n++));
    fixture.log.append(CombinedLogModel::Source::service, service);
    bench.ResumeTiming();
  }
  bench.SetLabel(oneBatch ? "one batch" : "line by line");
}
BENCHMARK(BM_Drop50OldLines)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Runs the window of bench/logs_window in a scene on the offscreen platform and gives the match
// of `report` in what it prints, or an error.
std::optional<QRegularExpressionMatch> runWindow(benchmark::State& bench, const QString& scene, const QRegularExpression& report) {
  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  window.setProcessEnvironment(env);
  window.start(QCoreApplication::applicationDirPath() + QStringLiteral("/logs_tab_window"), {scene});
  window.waitForFinished(-1);
  const QRegularExpressionMatch match = report.match(QString::fromUtf8(window.readAllStandardOutput()));
  if (window.exitCode() != 0 || !match.hasMatch()) {
    bench.SkipWithError(("the window did not report: " + window.readAllStandardError().toStdString()).c_str());
    return std::nullopt;
  }
  return match;
}

// The tab opening in a window of its own, drawn. max_stall_ms is the longest time the event loop
// went without turning, from the change through the first second on screen, over all runs.
void openTab(benchmark::State& bench, const QString& scene) {
  static const QRegularExpression kReport(QStringLiteral("max-stall-ms ([0-9.]+) frames (\\d+)"));
  double longestMs = 0;
  int frames = 0;
  for (auto _ : bench) {
    const auto report = runWindow(bench, scene, kReport);
    if (!report) return;
    longestMs = std::max(longestMs, report->captured(1).toDouble());
    frames = report->captured(2).toInt();
  }
  bench.counters["max_stall_ms"] = longestMs;
  bench.counters["frames_in_1s"] = frames;
}

// As the log with one line of 7.5 MiB arrives.
void BM_OpenTabWithA7_5MiBLine(benchmark::State& bench) { openTab(bench, QStringLiteral("long-line")); }
BENCHMARK(BM_OpenTabWithA7_5MiBLine)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Over a log of 100,000 lines already held, as a click on the tab opens it: the first time, and
// again after it was shown and closed (its QML types loaded).
void BM_OpenTabWith100kLines(benchmark::State& bench) {
  const bool again = bench.range(0) != 0;
  openTab(bench, again ? QStringLiteral("reopen") : QStringLiteral("open"));
  bench.SetLabel(again ? "opened again" : "first opening");
}
BENCHMARK(BM_OpenTabWith100kLines)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keys typed into the search field over 100,000 lines, each timed to the frame that shows its
// result: with no load added, and with every core kept busy by spinning threads of this bench.
void BM_SearchKeystrokeToFrame(benchmark::State& bench) {
  static const QRegularExpression kReport(QStringLiteral("keystroke-ms median ([0-9.]+) max ([0-9.]+) keys (\\d+)"));
  const bool loaded = bench.range(0) != 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  if (loaded) {
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      load.emplace_back([&stop] {
        volatile std::uint64_t spin = 0;
        while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  std::vector<double> medians;
  double longestMs = 0;
  for (auto _ : bench) {
    const auto report = runWindow(bench, QStringLiteral("type"), kReport);
    if (!report) break;
    medians.push_back(report->captured(1).toDouble());
    longestMs = std::max(longestMs, report->captured(2).toDouble());
  }
  stop = true;
  for (std::thread& thread : load) thread.join();
  if (medians.empty()) return;
  std::sort(medians.begin(), medians.end());
  bench.counters["median_ms"] = medians[medians.size() / 2];
  bench.counters["max_ms"] = longestMs;
  bench.SetLabel(loaded ? "every core kept busy" : "no load added");
}
BENCHMARK(BM_SearchKeystrokeToFrame)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
