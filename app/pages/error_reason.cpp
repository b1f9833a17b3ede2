/*
 * Turns a failed request, or the service's log lines, into the one-line reason shown for an error;
 * lastErrorLine reads each line's msg and error fields through logField.
 */
#include "pages/error_reason.h"

#include "errors.h"
#include "pages/logs/service_log.h"

namespace error_reason {

QString fromException(const std::exception& error) {
  // These messages lack the prefix that what() adds, such as "Exception: ".
  if (const auto* request = dynamic_cast<const ServiceRequestError*>(&error)) {
    return QString::fromStdString(request->message());
  }
  if (const auto* failure = dynamic_cast<const ServiceFailure*>(&error)) {
    return QString::fromStdString(failure->message());
  }
  return QString::fromUtf8(error.what());
}

std::optional<QString> logField(const QString& line, const QString& key) {
  const QString prefix = key + QLatin1Char('=');
  // A match inside a longer key is skipped and the search goes on, so "xmsg=1 msg=2" gives "2".
  for (qsizetype at = line.indexOf(prefix); at >= 0; at = line.indexOf(prefix, at + 1)) {
    // A key begins the line or follows a space: "xmsg=" is not "msg=".
    if (at > 0 && line[at - 1] != QLatin1Char(' ')) continue;
    qsizetype pos = at + prefix.size();
    // A quoted value runs to the next unescaped quote or to the end of the line; a backslash keeps
    // the character after it, so msg="a\"b" gives a"b.
    if (pos < line.size() && line[pos] == QLatin1Char('"')) {
      QString value;
      for (++pos; pos < line.size() && line[pos] != QLatin1Char('"'); ++pos) {
        if (line[pos] == QLatin1Char('\\') && pos + 1 < line.size()) ++pos;
        value.append(line[pos]);
      }
      return value;
    }
    const qsizetype end = line.indexOf(QLatin1Char(' '), pos);
    return line.mid(pos, end < 0 ? -1 : end - pos);
  }
  return std::nullopt;
}

std::optional<QString> lastErrorLine(const QStringList& lines, const std::optional<QDateTime>& attemptTime) {
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    // Each line is tested on its own, newest first, under the log module's error rule and the
    // attempt time.
    if (!service_log::hasError(QStringList{*line}, attemptTime)) continue;
    QString message = logField(*line, QStringLiteral("msg")).value_or(*line).trimmed();
    const QString detail = logField(*line, QStringLiteral("error")).value_or(QString()).trimmed();
    if (!detail.isEmpty()) message += QStringLiteral(": ") + detail;
    // One line on screen, whatever the log held.
    return message.simplified();
  }
  return std::nullopt;
}

}  // namespace error_reason
