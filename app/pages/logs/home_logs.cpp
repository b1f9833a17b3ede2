#include "pages/logs/home_logs.h"

#include <QDateTime>
#include <algorithm>
#include <optional>

#include "console.h"
#include "pages/logs/log_line_bound.h"
#include "pages/logs/service_log.h"

HomeLogs::HomeLogs(QObject* parent) : QObject(parent) {
  midnight_.setSingleShot(true);
  QObject::connect(&midnight_, &QTimer::timeout, this, [this] {
    followTheDay();
    scheduleMidnight();
  });
  scheduleMidnight();
}

void HomeLogs::addLog(const QString& message) {
  console::printLine(message);
  followTheDay();
  const QString line = log_lines::bounded(service_log::appLogLine(QTime::currentTime(), message));
  appLog_.append(line);
  combinedLog_.append(CombinedLogModel::Source::app, {line});
  if (appLog_.lines().size() > kMaxAppLogLines) {
    appLog_.trimFront(1);
    combinedLog_.removeOldest(CombinedLogModel::Source::app, 1);
  }
}

namespace {

// How many of the oldest lines of `held` the service dropped before `fetched`: the smallest
// count after which the rest of `held` starts `fetched`. None when they share nothing.
std::optional<qsizetype> droppedHeadLines(const QStringList& held, const QStringList& fetched) {
  if (fetched.isEmpty()) return std::nullopt;
  for (qsizetype dropped = 0; dropped < held.size(); ++dropped) {
    const qsizetype kept = held.size() - dropped;
    if (held[dropped] != fetched.first() || kept > fetched.size()) continue;
    if (std::equal(held.begin() + dropped, held.end(), fetched.begin())) return dropped;
  }
  return std::nullopt;
}

}  // namespace

HomeLogs::ServiceLogChange HomeLogs::updateServiceLog(const QStringList& fetched) {
  // The held lines were cut the same way, so an unchanged log still compares equal.
  const QStringList lines = log_lines::bounded(fetched);
  const QStringList& held = serviceLog_.lines();
  if (lines == held) return {};
  followTheDay();
  ServiceLogChange change;
  change.changed = true;
  const std::optional<qsizetype> dropped = held.isEmpty() ? std::optional<qsizetype>(0) : droppedHeadLines(held, lines);
  if (dropped) {
    change.droppedHead = *dropped;
    const QStringList added = lines.mid(held.size() - *dropped);
    serviceLog_.trimFront(*dropped);
    combinedLog_.removeOldest(CombinedLogModel::Source::service, *dropped);
    serviceLog_.append(added);
    combinedLog_.append(CombinedLogModel::Source::service, added);
  } else {
    change.replaced = true;
    serviceLog_.reset(lines);
    combinedLog_.reset(CombinedLogModel::Source::service, lines);
  }
  return change;
}

void HomeLogs::followTheDay() {
  const QDate today = QDate::currentDate();
  if (combinedLog_.day() != today) combinedLog_.rebuild(serviceLog_.lines(), appLog_.lines(), today);
}

void HomeLogs::scheduleMidnight() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime next(now.date().addDays(1), QTime(0, 0));
  // A second past midnight, so that the new date is there when the timer fires.
  midnight_.start(std::chrono::milliseconds(now.msecsTo(next) + 1000));
}
