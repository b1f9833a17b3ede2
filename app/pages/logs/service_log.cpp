/*
 * Reads times out of both log formats and uses them to judge a connect attempt and to merge the
 * logs. Service lines carry a quoted time field, read as ISO 8601; app lines start with a
 * bracketed clock time, read against a given date. lineTimestamp and isSinceAttempt feed
 * hasHandshake and hasError, which scan lines for their markers. parseLogTimestamp feeds
 * combinedLogs, which sorts both lists into one.
 */
#include "pages/logs/service_log.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <vector>

namespace service_log {
namespace {

const QRegularExpression& timeFieldPattern() {
  static const QRegularExpression pattern(QStringLiteral("time=\"([^\"]+)\""));
  return pattern;
}

const QRegularExpression& appClockPattern() {
  static const QRegularExpression pattern(QStringLiteral("^\\[(\\d{2}):(\\d{2}):(\\d{2})\\]"));
  return pattern;
}

// ISO 8601 as the tunnel writes it: "T" or a space between date and time, any fraction of a
// second (Qt reads milliseconds only), an optional "Z" or offset.
std::optional<QDateTime> parseIso8601(QString text) {
  text = text.trimmed();
  // A space after a ten-character date becomes the T that Qt::ISODateWithMs expects.
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  static const QRegularExpression fraction(QStringLiteral("\\.(\\d+)"));
  const QRegularExpressionMatch match = fraction.match(text);
  // Pads or cuts the fraction to the three digits Qt reads: .5 becomes .500 and .123456 becomes
  // .123.
  if (match.hasMatch()) text.replace(match.capturedStart(1), match.capturedLength(1), (match.captured(1) + "00").left(3));
  const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

bool quietError(const QString& lowerLine) {
  return lowerLine.contains(QStringLiteral("outgoing packet")) ||
         lowerLine.contains(QStringLiteral("failed to send handshake message"));
}

}  // namespace

std::optional<QDateTime> lineTimestamp(const QString& line) {
  const QRegularExpressionMatch match = timeFieldPattern().match(line);
  if (!match.hasMatch()) return std::nullopt;
  return parseIso8601(match.captured(1));
}

bool isSinceAttempt(const QString& line, const std::optional<QDateTime>& attemptTime, std::chrono::seconds window) {
  if (!attemptTime) return true;
  const std::optional<QDateTime> time = lineTimestamp(line);
  if (!time) return true;
  // With the five-second window, an attempt at 10:00:10 accepts a line stamped 10:00:05 or later.
  return *time >= attemptTime->addSecs(-window.count());
}

bool hasHandshake(const QStringList& lines, const std::optional<QDateTime>& attemptTime, std::chrono::seconds window) {
  return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
    // Each line is lower-cased before the search, so the marker matches in any case.
    return line.toLower().contains(QStringLiteral("handshake message received")) && isSinceAttempt(line, attemptTime, window);
  });
}

bool hasError(const QStringList& lines, const std::optional<QDateTime>& attemptTime, std::chrono::seconds window) {
  return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
    // The level=error test is case-sensitive on the line as written; only the quiet-error phrases
    // are matched lower-cased.
    return line.contains(QStringLiteral("level=error")) && !quietError(line.toLower()) &&
           isSinceAttempt(line, attemptTime, window);
  });
}

QString appLogLine(const QTime& time, const QString& message) {
  return QLatin1Char('[') + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + message;
}

std::optional<QDateTime> parseLogTimestamp(const QString& line, const QDate& today) {
  if (timeFieldPattern().match(line).hasMatch()) {
    const std::optional<QDateTime> time = lineTimestamp(line);
    // A line with a time field that cannot be read gets no time, even if it also starts with a
    // clock.
    if (!time) return std::nullopt;
    return time->toLocalTime();
  }
  const QRegularExpressionMatch clock = appClockPattern().match(line);
  if (!clock.hasMatch()) return std::nullopt;
  // A clock such as [25:00:00] gives an invalid QTime and so no time.
  const QTime time(clock.captured(1).toInt(), clock.captured(2).toInt(), clock.captured(3).toInt());
  if (!time.isValid()) return std::nullopt;
  return QDateTime(today, time);
}

QStringList combinedLogs(const QStringList& serviceLogs, const QStringList& appLogs, const QDate& today) {
  struct Entry {
    QDateTime time;
    int sequence;
    const QString* line;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(serviceLogs.size() + appLogs.size()));
  int sequence = 0;
  for (const QStringList* list : {&serviceLogs, &appLogs}) {
    // Reset for each list, so an untimed line at the head of either list sorts at the epoch,
    // before every timed line.
    QDateTime running = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    for (const QString& line : *list) {
      if (const std::optional<QDateTime> time = parseLogTimestamp(line, today)) running = *time;
      entries.push_back({running, sequence++, &line});
    }
  }
  // sequence runs across both lists with service lines numbered first, so equal times keep service
  // lines first and each list's own order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.sequence < b.sequence;
  });
  QStringList merged;
  merged.reserve(static_cast<qsizetype>(entries.size()));
  for (const Entry& entry : entries) merged.append(*entry.line);
  return merged;
}

}  // namespace service_log
