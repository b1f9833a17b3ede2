// Start-up of the window program against a stand-in background service (the real start-up path:
// single instance, settings, service probe, QML, tray, update check), next to a bare Qt Quick
// window of the same size from the same Qt, on one private X server: the time from starting the
// process to its first drawn frame, the CPU time it used until then (steadier than the time on a
// loaded machine), and its resident memory 2 s later. The ratios app/bare are what the window's
// goal (start within 1.5x, memory within 1.3x) is judged by.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/json_file_settings_store.h"
#include "services/desktop_vpn_service.h"
#include "services/settings_keys.h"
#include "support/desktop_session.h"
#include "support/fake_tessarine_service.h"

namespace {

const QString kSecret = QStringLiteral("BenchSecretBenchSecretBench01234");

struct Sample {
  double firstFrameMs = -1;
  // CPU time of all the process's threads when the first frame was reported: unlike the time to
  // the first frame, it hardly depends on how loaded the machine is.
  double cpuMs = -1;
  double rssMiB = -1;
};

double residentMiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const auto match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
  return match.hasMatch() ? match.captured(1).toDouble() / 1024 : -1;
}

// The run time of all of the process's threads so far, from the scheduler's statistics.
double cpuMs(qint64 pid) {
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  double totalNs = 0;
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stats(tasks.filePath(task + QStringLiteral("/schedstat")));
    if (!stats.open(QIODevice::ReadOnly)) continue;
    totalNs += QString::fromLatin1(stats.readAll()).section(QLatin1Char(' '), 0, 0).toDouble();
  }
  return totalNs / 1e6;
}

void spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Everything the window program needs for a real start: an X server, a stand-in background
// service (with the shipped "binary" of its version), and a home of its own.
class StartupLab {
 public:
  StartupLab() {
    ready_ = session_.startDisplayAndBus();
    service_.setVersion("12");
    const QString arch = DesktopVpnService::detectArch(DesktopVpnService::currentPlatformDescription());
    QFile binary(QDir(resources_.path()).filePath("tessarine-linux-" + arch));
    binary.open(QIODevice::WriteOnly);
    binary.write("#!/bin/sh\n[ \"$1\" = version ] && printf 12\n");
    binary.close();
    binary.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    JsonFileSettingsStore store(QDir(home_.path()).filePath("data/orlimo-doduz"));
    store.writeText(settings_keys::kServiceSecret, kSecret);
    // The update check goes to a server on this machine that takes the connection and never
    // answers: the check's HTTPS request is under way while the memory is read, as it is on a
    // slow network, and nothing leaves the machine.
    updateServer_.listen(QHostAddress::LocalHost);
    store.writeText(settings_keys::kUpdateServer, QStringLiteral("https://127.0.0.1:%1").arg(updateServer_.serverPort()));
    QDir(home_.path()).mkpath("runtime");
    QFile::setPermissions(QDir(home_.path()).filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  bool ready() const { return ready_; }

  // Starts the program (on the scene graph backend named, or Qt's default when empty), waits for
  // its first frame and then 2 s, and stops it.
  Sample measure(const QString& program, const QString& backend) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QDir(home_.path()).filePath("data"));
    env.insert("XDG_CONFIG_HOME", QDir(home_.path()).filePath("config"));
    env.insert("XDG_RUNTIME_DIR", QDir(home_.path()).filePath("runtime"));
    env.insert("ORLIMO_SERVICE_URL", service_.baseUrl());
    env.insert("ORLIMO_SERVICE_RESOURCES", resources_.path());
    if (!backend.isEmpty()) env.insert("QT_QUICK_BACKEND", backend);
    const qint64 startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
    env.insert("ORLIMO_START_MONOTONIC_NS", QString::number(startNs));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {});
    Sample sample;
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process.waitForReadyRead(5);
      err += process.readAllStandardError();
      const auto match = QRegularExpression(QStringLiteral("first-frame-ms ([0-9.]+)(?: cpu-ms ([0-9.]+))?\\n"))
                             .match(QString::fromUtf8(err));
      if (match.hasMatch()) {
        sample.firstFrameMs = match.captured(1).toDouble();
        // As the program measured it at its first frame; from outside (a little later) for a
        // program that does not say.
        sample.cpuMs = match.captured(2).isEmpty() ? cpuMs(process.processId()) : match.captured(2).toDouble();
        break;
      }
    }
    spin(2000);
    sample.rssMiB = residentMiB(process.processId());
    process.kill();
    process.waitForFinished(5000);
    return sample;
  }

 private:
  DesktopSession session_;
  FakeTessarineService service_{kSecret};
  QTcpServer updateServer_;
  QTemporaryDir resources_;
  QTemporaryDir home_;
  bool ready_ = false;
};

StartupLab& lab() {
  static StartupLab instance;
  return instance;
}

QString program(const char* name) {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

void measureStartup(benchmark::State& state, const char* name, const char* backend) {
  if (!lab().ready()) {
    state.SkipWithError("no X server");
    return;
  }
  std::vector<double> rss;
  std::vector<double> cpu;
  for (auto _ : state) {
    const Sample sample = lab().measure(program(name), QString::fromLatin1(backend));
    if (sample.firstFrameMs < 0) {
      state.SkipWithError("no first frame reported");
      return;
    }
    state.SetIterationTime(sample.firstFrameMs / 1000);
    rss.push_back(sample.rssMiB);
    cpu.push_back(sample.cpuMs);
  }
  std::sort(rss.begin(), rss.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["rss_MiB_median"] = rss[rss.size() / 2];
  state.counters["cpu_ms_median"] = cpu[cpu.size() / 2];
}

// Qt's default scene graph backend (OpenGL, llvmpipe under Xvfb), then the software renderer, so
// that each ratio compares like with like. The Controls window is the toolkit's floor: what a
// window made of the app's Controls costs before the app adds anything.
void BM_BareQuickWindowStart(benchmark::State& state) { measureStartup(state, "bare_quick_window", ""); }
void BM_ControlsWindowStart(benchmark::State& state) { measureStartup(state, "controls_quick_window", ""); }
void BM_WindowProgramStart(benchmark::State& state) { measureStartup(state, "orlimo-doduz", ""); }
void BM_BareQuickWindowStartSoftware(benchmark::State& state) { measureStartup(state, "bare_quick_window", "software"); }
void BM_ControlsWindowStartSoftware(benchmark::State& state) { measureStartup(state, "controls_quick_window", "software"); }
void BM_WindowProgramStartSoftware(benchmark::State& state) { measureStartup(state, "orlimo-doduz", "software"); }

BENCHMARK(BM_BareQuickWindowStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ControlsWindowStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareQuickWindowStartSoftware)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ControlsWindowStartSoftware)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowProgramStartSoftware)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
