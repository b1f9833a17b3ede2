#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

// Why the connection is in "Error", as one line for the VPN tab: the message of the last error
// line in the service's log, or of the request that failed.
namespace error_reason {

// The message of a failed request without its kind: a ServiceRequestError's or ServiceFailure's
// own message, any other error's text.
QString fromException(const std::exception& error);

// The message of the last line that reads as an error of the attempt made at attemptTime (the
// rule of the log's error test), with its error field when it has one: "msg: error". None when
// no line does.
std::optional<QString> lastErrorLine(const QStringList& lines, const std::optional<QDateTime>& attemptTime);

// The value of a key=value field of a log line: a quoted value unescaped, or a bare one up to
// the next space. None when the line has no such field.
std::optional<QString> logField(const QString& line, const QString& key);

}  // namespace error_reason
