// How long the home controller keeps the event loop from running (the window would freeze that
// long): the longest gap between two turns of the loop while importing a 1 MB document and while
// connecting with a document of 200 static hosts, through the controller of the tests' home page
// fixture (the real service client against the fake background service), with an idle event loop
// as the noise floor. Counter: longest_stall_ms (the goal: at most 50).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "async/wait_for.h"
#include "services/config_service.h"
#include "support/event_wait.h"
#include "support/home_page_fixture.h"
#include "support/stall_meter.h"

namespace {

using namespace std::chrono_literals;

// A device document with `hosts` static hosts given as loopback addresses (which do not answer
// the probe, and keep the probe's datagrams on this machine), as many firewall rules, and
// `padLinesPerHost` comment lines of 100 characters after each rule.
QString loopbackHostsDocument(int hosts, int padLinesPerHost) {
  std::string yaml = "static_host_map:\n";
  for (int i = 0; i < hosts; ++i) {
    yaml += "  \"10.42." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "\": [\"127.0.0.1:" +
            std::to_string(20000 + i) + "\"]\n";
  }
  yaml += "lighthouse:\n  hosts: ['10.42.0.1']\nrelay:\n  relays: ['10.42.0.1']\n";
  yaml += "firewall:\n  outbound:\n    - {port: any, proto: any, host: any}\n  inbound:\n";
  for (int i = 0; i < hosts; ++i) {
    yaml += "    - port: " + std::to_string(1000 + i) + "\n      proto: tcp\n      host: node" + std::to_string(i) + "\n";
    for (int pad = 0; pad < padLinesPerHost; ++pad) yaml += "      # " + std::string(100, 'x') + "\n";
  }
  yaml += "tsrn_device_name: laptop\ntsrn_api_key: k\n";
  return QString::fromStdString(yaml);
}

// The fixture's controller, started and ready. (The fixture is a test fixture: its body is empty.)
class Home : public HomePageFixture {
 public:
  Home() { start(); }
  void TestBody() override {}
  using HomePageFixture::page;
  using HomePageFixture::settings;
};

double milliseconds(std::chrono::microseconds time) { return static_cast<double>(time.count()) / 1000.0; }

// The noise floor: the longest gap of an event loop with nothing to do, for as long as a flow
// takes (on a loaded machine the scheduler alone makes gaps).
void idleEventLoop(benchmark::State& state) {
  std::chrono::microseconds longest{0};
  StallMeter meter;
  for (auto _ : state) {
    meter.start();
    spinFor(500ms);
    longest = std::max(longest, meter.stop());
  }
  state.counters["longest_stall_ms"] = milliseconds(longest);
}
BENCHMARK(idleEventLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void importLargeDocument(benchmark::State& state) {
  Home home;
  // About 1 MB of YAML: 2000 hosts with comment lines.
  const QString text = loopbackHostsDocument(2000, 4);
  std::chrono::microseconds longest{0};
  StallMeter meter;
  for (auto _ : state) {
    meter.start();
    async::waitFor(home.page->configuration()->saveConfig(text));
    longest = std::max(longest, meter.stop());
  }
  state.counters["input_KiB"] = static_cast<double>(text.toUtf8().size()) / 1024.0;
  state.counters["longest_stall_ms"] = milliseconds(longest);
}
BENCHMARK(importLargeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

void connectWith200Hosts(benchmark::State& state) {
  Home home;
  ConfigService::saveConfig(home.settings.store, loopbackHostsDocument(200, 0));
  home.page->configuration()->loadSavedConfig();
  std::chrono::microseconds longest{0};
  StallMeter meter;
  for (auto _ : state) {
    meter.start();
    async::waitFor(home.page->connection()->connectVpn());
    longest = std::max(longest, meter.stop());
    async::waitFor(home.page->connection()->disconnectVpn());
  }
  state.counters["longest_stall_ms"] = milliseconds(longest);
}
BENCHMARK(connectWith200Hosts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
