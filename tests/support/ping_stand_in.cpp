/*
 * Drives the fake ping tool through one temporary folder. The command passes the folder's path to
 * the tool, the record methods copy fixture recordings into it as <host>.txt or default.txt, and
 * the query methods parse the calls.log run log found there.
 */
#include "support/ping_stand_in.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_paths.h"

namespace {

QString scenarioFile(const QString& scenario) {
  return testFixturePath(QStringLiteral("ping/%1.txt").arg(scenario));
}

void copyRecording(const QString& scenario, const QString& target) {
  // QFile::copy does not overwrite, so any earlier recording under the same name is removed first.
  QFile::remove(target);
  EXPECT_TRUE(QFile::copy(scenarioFile(scenario), target)) << "no recording " << scenario.toStdString();
}

}  // namespace

PingStandIn::PingStandIn() = default;

PingCommand PingStandIn::command() const {
  return {testBinPath(QStringLiteral("fake_ping_tool")), {dir_.path()}};
}

void PingStandIn::record(const QString& host, const QString& scenario) {
  copyRecording(scenario, dir_.filePath(host + QStringLiteral(".txt")));
}

void PingStandIn::recordDefault(const QString& scenario) {
  copyRecording(scenario, dir_.filePath(QStringLiteral("default.txt")));
}

void PingStandIn::useScenarioNames() {
  const QDir fixtures(testFixturePath(QStringLiteral("ping")));
  for (const QString& name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
    // completeBaseName strips .txt and copyRecording adds it back, so each fixture is copied under
    // its own name.
    copyRecording(QFileInfo(name).completeBaseName(), dir_.filePath(name));
  }
}

QStringList PingStandIn::calls() const {
  QFile log(dir_.filePath(QStringLiteral("calls.log")));
  // No log yet means no runs, so the list is empty.
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

QStringList PingStandIn::startedHosts() const {
  QStringList hosts;
  for (const QString& call : calls()) {
    const QStringList parts = call.split(' ');
    if (parts.value(0) == QStringLiteral("start")) hosts << parts.value(1);
  }
  return hosts;
}

int PingStandIn::peakConcurrent() const {
  int alive = 0;
  int peak = 0;
  for (const QString& call : calls()) {
    // Every line not starting with "start " counts as an end. For example, start a, start b, end
    // a, start c gives 1, 2, 1, 2, so the peak is 2.
    alive += call.startsWith(QStringLiteral("start ")) ? 1 : -1;
    peak = std::max(peak, alive);
  }
  return peak;
}

std::optional<qint64> PingStandIn::pidOf(const QString& host) const {
  std::optional<qint64> pid;
  for (const QString& call : calls()) {
    const QStringList parts = call.split(' ');
    // Later lines overwrite earlier ones, so the last start for host wins; with none the result is
    // nullopt.
    if (parts.value(0) == QStringLiteral("start") && parts.value(1) == host) pid = parts.value(2).toLongLong();
  }
  return pid;
}

bool processAlive(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  // "pid (name) state ...": Z is a zombie, X dead.
  const QByteArray text = status.readAll();
  // The last ')' is used because the name itself may contain one; the state is the character after
  // the following space.
  const qsizetype close = text.lastIndexOf(')');
  const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
  // An unreadable file means no such process. A line too short to hold a state gives '?' and
  // counts as alive.
  return state != 'Z' && state != 'X';
}
