// The Devices tab with 1000 devices: the fetched reply parsed, folded into the stored document
// and turned into the list model (every row read); and 1000 loopback devices checked by the
// system ping under the bound on running checks (wall time, most ping processes alive at once).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

#include "platform/json_file_settings_store.h"
#include "platform/linux/iputils_ping.h"
#include "platform/qprocess_runner.h"
#include "platform/clipboard.h"
#include "services/desktop_vpn_service.h"
#include "support/peak_memory.h"
#include "support/replying_nats_client.h"
#include "widgets/device_list_state.h"
#include "widgets/ping_scheduler.h"

namespace {

// Checks that end at once with three 1 ms replies, so that the list's own work is what is timed.
class InstantPing final : public IcmpPing {
 public:
  // given_ counts items: calls 0 to 2 give replies with sequence 1 to 3, call 3 gives the summary
  // of 3 of 3, and later calls end the stream.
  QCoro::Task<std::optional<PingItem>> next() override {
    if (given_ < 3) co_return PingItem::ofReply({QStringLiteral("10.42.0.1"), ++given_, 64, 1});
    // The post-increment moves given_ to 4, so every later call returns nullopt.
    if (given_++ == 3) co_return PingItem::ofSummary({3, 3});
    co_return std::nullopt;
  }
  // Jumping to 4 skips the summary, so next() ends at once.
  void stop() override { given_ = 4; }

 private:
  int given_ = 0;
};

class InstantPingFactory final : public IcmpPingFactory {
 public:
  std::unique_ptr<IcmpPing> create(const QString&, const PingSettings&) override { return std::make_unique<InstantPing>(); }
};

class NoClipboard final : public Clipboard {
 public:
  void setText(const QString&) override {}
};

QString ipOf(int i, const QString& network) {
  return QStringLiteral("%1.%2.%3").arg(network).arg(i / 250).arg(i % 250 + 1);
}

QByteArray deviceReply(int count, const QString& network) {
  Document list = Document::array();
  for (int i = 0; i < count; ++i) {
    // Two lighthouses, four relays, an exit node wherever i % 100 == 5 (10 of 1000), and users
    // cycling over 17 names.
    list.push_back({{"ip", ipOf(i, network).toStdString()},
                    {"name", "device-" + std::to_string(i)},
                    {"user", "user-" + std::to_string(i % 17)},
                    {"isLighthouse", i < 2},
                    {"isRelay", i < 4},
                    {"isExitNode", i % 100 == 5},
                    {"publicHostname", i < 2 ? "lh" + std::to_string(i) + ".example.net" : ""},
                    {"port", 4242},
                    {"orlimoNode", i < 2 ? 1 : 0}});
  }
  return QByteArray::fromStdString(Document{{"data", list}}.dump());
}

QString configJson() {
  const Document doc = {{"pki", {{"ca", "ca"}, {"cert", "cert"}, {"key", "key"}}},
                        {"lighthouse", {{"am_lighthouse", false}, {"hosts", Document::array({"10.42.0.1"})}}},
                        {"static_host_map", {{"10.42.0.1", Document::array({"lh0.example.net:4242"})}}},
                        {"tsrn_api_key", "key"},
                        {"tsrn_device_name", "this-laptop"}};
  return QString::fromStdString(doc.dump());
}

// Runs the event loop until done() holds.
void runUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Ping processes that are children of this process right now.
int pingChildren() {
  const QString parent = QString::number(getpid());
  int count = 0;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromLatin1(stat.readAll());
    // /proc/<pid>/stat reads "pid (comm) state ppid ...", and comm may hold spaces or parentheses,
    // so the last ')' ends it.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || !text.mid(0, close).contains(QStringLiteral("(ping"))) continue;
    // close + 2 skips ") ", so field 0 is the state and field 1 the parent pid.
    const QStringList fields = text.mid(close + 2).split(' ');  // state, ppid, ...
    // Zombies (exited, not yet reaped) are not counted as alive.
    if (fields.value(1) == parent && fields.value(0) != QStringLiteral("Z")) ++count;
  }
  return count;
}

// A service client whose service is not there: the tunnel table is empty at once.
struct Environment {
  Environment() : store(dir.path()) {
    QTcpServer probe;
    // Port 0 picks a free port; closing it leaves nothing listening there, so the service's
    // requests are refused at once.
    probe.listen(QHostAddress::LocalHost, 0);
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    vpn = std::make_unique<DesktopVpnService>(store, runner, options);
  }
  // Declared before store, so the directory exists when the constructor's initializer reads
  // dir.path().
  QTemporaryDir dir;
  JsonFileSettingsStore store;
  QProcessRunner runner;
  DesktopVpnServiceOptions options;
  std::unique_ptr<DesktopVpnService> vpn;
  NoClipboard clipboard;
};

void deviceListOf1000(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const QByteArray reply = deviceReply(count, QStringLiteral("10.42"));
  Environment env;
  InstantPingFactory ping;
  const QString config = configJson();
  // Resetting the peak makes the counter the growth caused by the loop alone.
  peak_memory::reset();
  const int64_t startKiB = peak_memory::currentKiB();
  for (auto _ : state) {
    DeviceListState list(DeviceListServices{*env.vpn, env.store, [&] { return std::make_unique<ReplyingNatsClient>(reply); },
                                            ping, env.clipboard},
                         config);
    // Loading ends once the fetched reply has been handled.
    runUntil([&] { return !list.isLoading(); });
    DeviceListModel& model = *list.model();
    qsizetype characters = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
      // Reads every role from NameRole to SwitchLabelRole, forcing each row's texts to be built;
      // this relies on those roles being consecutive values.
      for (int role = DeviceListModel::NameRole; role <= DeviceListModel::SwitchLabelRole; ++role) {
        characters += model.data(model.index(row), role).toString().size();
      }
    }
    benchmark::DoNotOptimize(characters);
    if (model.rowCount() != count) state.SkipWithError("wrong row count");
  }
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(peak_memory::peakKiB() - startKiB);
  // The stored document size after the fetch was folded into it.
  state.counters["stored_document_bytes"] =
      static_cast<double>(ConfigService::loadSavedConfig(env.store).value_or(QString()).toUtf8().size());
}

void ping1000LoopbackDevices(benchmark::State& state) {
  const int count = 1000;
  const QByteArray reply = deviceReply(count, QStringLiteral("127.0"));
  Environment env;
  IputilsPingFactory ping;
  DeviceListTimings timings;
  // Argument 32 is the bound on running checks.
  timings.maxRunningPings = static_cast<int>(state.range(0));
  int mostAlive = 0;
  QTimer sampler;
  // Sampled every 5 ms, so a ping process living shorter than that can be missed;
  // scheduler_peak_running is the scheduler's own count.
  QObject::connect(&sampler, &QTimer::timeout, [&] { mostAlive = std::max(mostAlive, pingChildren()); });
  for (auto _ : state) {
    DeviceListState list(DeviceListServices{*env.vpn, env.store, [&] { return std::make_unique<ReplyingNatsClient>(reply); },
                                            ping, env.clipboard},
                         configJson(), timings);
    sampler.start(5);
    runUntil([&] {
      // Done when loading ended, every device has a ping state and none is still pinging.
      if (list.isLoading() || list.pingStates().size() != count) return false;
      return std::none_of(list.pingStates().begin(), list.pingStates().end(),
                          [](const DevicePingState& s) { return s.status == PingStatus::pinging; });
    });
    sampler.stop();
    int reachable = 0;
    for (const DevicePingState& s : list.pingStates()) reachable += s.status == PingStatus::success ? 1 : 0;
    state.counters["reachable"] = reachable;
    state.counters["scheduler_peak_running"] = list.pingScheduler().peakRunning();
  }
  state.counters["most_ping_processes_alive"] = mostAlive;
}

}  // namespace

BENCHMARK(deviceListOf1000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
// A single iteration, since each run starts 1000 real ping processes.
BENCHMARK(ping1000LoopbackDevices)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
