// Reading the service log and merging it with the app log.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <ctime>

#include "pages/logs/service_log.h"

using namespace service_log;

namespace {

// Builds a line in the service's format, with the time field in Qt's ISO form; a UTC time ends in
// Z.
QString serviceLine(const QDateTime& time, const QString& rest) {
  return QStringLiteral("time=\"%1\" %2").arg(time.toString(Qt::ISODate), rest);
}

}  // namespace

TEST(ServiceLog, ReadsTheTimeFieldInItsIso8601Forms) {
  const QDateTime expected(QDate(2026, 12, 15), QTime(10, 0, 5), QTimeZone::utc());
  // The four forms use a T separator, a space separator with the field after other text, a +01:00
  // offset for the same instant, and nine fraction digits. They are compared to whole seconds.
  for (const char* line : {R"(time="2026-12-15T10:00:05Z" level=info)", R"(x time="2026-12-15 10:00:05Z")",
                           R"(time="2026-12-15T11:00:05+01:00")", R"(time="2026-12-15T10:00:05.123456789Z")"}) {
    SCOPED_TRACE(line);
    const std::optional<QDateTime> time = lineTimestamp(QString::fromUtf8(line));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->toSecsSinceEpoch(), expected.toSecsSinceEpoch());
  }
  // A three-digit fraction keeps its milliseconds.
  EXPECT_EQ(lineTimestamp(R"(time="2026-12-15T10:00:05.250Z")")->time().msec(), 250);
  EXPECT_FALSE(lineTimestamp(R"(time="yesterday" level=info)"));
  EXPECT_FALSE(lineTimestamp("level=info msg=no time"));
}

TEST(ServiceLog, HandshakesAndErrorsCountOnlySinceTheAttempt) {
  const QDateTime attempt(QDate(2026, 12, 15), QTime(10, 0, 10), QTimeZone::utc());
  const QString handshake = "msg=\"Handshake message received\"";
  // The window opens 5 s before the attempt: -5 s is inside it, -6 s is not.
  EXPECT_TRUE(hasHandshake({serviceLine(attempt.addSecs(-5), handshake)}, attempt));   // 5 s back: still counts
  EXPECT_FALSE(hasHandshake({serviceLine(attempt.addSecs(-6), handshake)}, attempt));  // further back: not
  // A line without a time field is never excluded. With no attempt time (nullopt), every line
  // counts, even one 600 s old.
  EXPECT_TRUE(hasHandshake({"level=info " + handshake}, attempt));                     // no time field
  EXPECT_TRUE(hasHandshake({serviceLine(attempt.addSecs(-600), handshake)}, std::nullopt));

  struct Case {
    const char* rest;
    bool isError;
  };
  // Only lowercase level=error counts. The handshake-send and dropped-packet messages do not count
  // in any letter case.
  const Case cases[] = {
      {"level=error msg=\"Failed to connect\"", true},
      {"level=error msg=\"Failed to send handshake message\"", false},
      {"level=error msg=\"FAILED TO SEND HANDSHAKE MESSAGE\"", false},
      {"level=error msg=\"dropping Outgoing Packet\"", false},
      {"LEVEL=ERROR msg=\"Failed to connect\"", false},
      {"level=warning msg=\"Failed\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    EXPECT_EQ(hasError({serviceLine(attempt, QString::fromUtf8(c.rest))}, attempt), c.isError);
  }
  // An error from 60 s before the attempt is outside the window.
  EXPECT_FALSE(hasError({serviceLine(attempt.addSecs(-60), "level=error msg=old")}, attempt));
}

TEST(ServiceLog, AppLinesCarryTheirClockTime) {
  EXPECT_EQ(appLogLine(QTime(9, 5, 7), "Starting VPN connection..."), "[09:05:07] Starting VPN connection...");
  const QDate today(2026, 12, 15);
  // Only the two-digit [hh:mm:ss] form is read, as a local time on the given date.
  EXPECT_EQ(parseLogTimestamp("[23:59:58] late", today), QDateTime(today, QTime(23, 59, 58)));
  EXPECT_FALSE(parseLogTimestamp("[9:05:07] not ours", today));
  EXPECT_FALSE(parseLogTimestamp(R"(time="garbage" [10:00:00] x)", today));  // an unreadable time field wins
}

TEST(ServiceLog, CombinedLogOrdersBothListsByTime) {
  // Service times are UTC instants, app times local clock times: run away from UTC.
  qputenv("TZ", "America/New_York");
  tzset();
  const QDate today = QDate::currentDate();
  const QDateTime at1005(today, QTime(10, 0, 5));  // local time
  const QString service = serviceLine(at1005.toUTC(), "level=info msg=service");
  // Expected: the app line at 10:00:04 comes first, then the service line at 10:00:05 local. The
  // untimed continuation stays behind it, then 10:00:06, then the untimed app line.
  const QStringList merged =
      combinedLogs({service, "untimed continuation"}, {"[10:00:04] before", "[10:00:06] after", "untimed app line"}, today);
  EXPECT_EQ(merged, QStringList({"[10:00:04] before", service, "untimed continuation", "[10:00:06] after", "untimed app line"}));

  // After midnight, yesterday's app lines carry today's date and sort after the night's service lines.
  const QString night = serviceLine(QDateTime(today, QTime(0, 30)).toUTC(), "level=info msg=night");
  // 23:50 dated today is later than 00:30 today, so the evening line goes last.
  EXPECT_EQ(combinedLogs({night}, {"[23:50:00] evening"}, today), QStringList({night, "[23:50:00] evening"}));

  // Untimed lines at the head of a list sort before everything else.
  EXPECT_EQ(combinedLogs({"head", service}, {"[00:00:01] early"}, today),
            QStringList({"head", "[00:00:01] early", service}));
}
