#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// Reading the two logs the user sees: the background service's (the tunnel's key=value lines,
// with a time="..." field) and the app's own ("[HH:MM:SS] message").
namespace service_log {

// A log line may be up to this much older than the connect request it is weighed against.
inline constexpr std::chrono::seconds kAttemptWindow{5};

// The instant of the line's time="..." field (ISO 8601); none when absent or unreadable.
std::optional<QDateTime> lineTimestamp(const QString& line);

// Whether the line belongs to the attempt made at attemptTime: no attempt, no readable time, or a
// time no earlier than attemptTime minus the window.
bool isSinceAttempt(const QString& line, const std::optional<QDateTime>& attemptTime,
                    std::chrono::seconds window = kAttemptWindow);

// A handshake with a peer was completed since the attempt.
bool hasHandshake(const QStringList& lines, const std::optional<QDateTime>& attemptTime,
                  std::chrono::seconds window = kAttemptWindow);
// An error line since the attempt, leaving out the tunnel's routine packet and handshake-send
// errors.
bool hasError(const QStringList& lines, const std::optional<QDateTime>& attemptTime,
              std::chrono::seconds window = kAttemptWindow);

// "[HH:MM:SS] message", the form of an app log line.
QString appLogLine(const QTime& time, const QString& message);

// The time that orders a line in the combined log: its time field in local time, or, for an app
// line, today's date at its clock time; none otherwise.
std::optional<QDateTime> parseLogTimestamp(const QString& line, const QDate& today = QDate::currentDate());

// Both logs merged in time order. An untimed line keeps the time of the timed line before it in
// its own list (the epoch at the head); ties keep the service lines first, then list order.
QStringList combinedLogs(const QStringList& serviceLogs, const QStringList& appLogs,
                         const QDate& today = QDate::currentDate());

}  // namespace service_log
