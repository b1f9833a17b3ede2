#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "platform/linux/iputils_ping.h"

// The stand-in ping program (fake_ping_tool) with a folder of recordings: which recorded iputils
// output each host gets, and a log of the runs, to see which hosts were pinged, in what order,
// how many ran at once, and that a stopped one really ended.
class PingStandIn {
 public:
  PingStandIn();

  // The command to give the ICMP facility.
  PingCommand command() const;
  // host gets the recording tests/fixtures/ping/<scenario>.txt.
  void record(const QString& host, const QString& scenario);
  // Every host without a recording of its own gets this one.
  void recordDefault(const QString& scenario);
  // Every host gets the recording of its own name (the scenario names are host names).
  void useScenarioNames();

  // The lines of the run log: "start <host> <pid>" and "end <host> <pid>".
  QStringList calls() const;
  // Hosts in the order their runs started.
  QStringList startedHosts() const;
  // The largest number of runs alive at the same time, as the run log tells it.
  int peakConcurrent() const;
  // The process id of the last run for host.
  std::optional<qint64> pidOf(const QString& host) const;

 private:
  QTemporaryDir dir_;
};

// Whether a process with this id is still alive (a zombie counts as ended).
bool processAlive(qint64 pid);
