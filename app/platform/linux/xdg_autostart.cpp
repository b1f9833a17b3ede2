/*
 * Writes, checks and removes a freedesktop autostart entry. setup() records the name, program and
 * arguments, and enable(), disable(), entryPath() and isEnabled() throw until it has run. enable()
 * writes the .desktop file through QSaveFile, with the Exec value built by execLine() from
 * quoteArgument() and the Name value escaped by escapeValue(). disable() removes the file and does
 * nothing when it is absent.
 */
#include "platform/linux/xdg_autostart.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

namespace {

// The entry's file name: the application name in lower case, with dashes for anything else.
QString fileNameFor(const QString& appName) {
  QString name;
  // Example: "My App 2" gives "my-app-2.desktop"; letters outside ASCII count as letters and are
  // kept.
  for (const QChar c : appName.toLower()) name += (c.isLetterOrNumber() ? c : QChar('-'));
  return name + QStringLiteral(".desktop");
}

// One Exec argument: quoted when needed, with ", `, $ and \ escaped inside the quotes, then every
// backslash doubled again by the string escaping of the file format; % is doubled (field codes).
QString quoteArgument(const QString& argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
  // An empty argument is quoted, because otherwise it would vanish from the Exec line.
  bool needsQuotes = argument.isEmpty();
  for (const QChar c : argument) needsQuotes = needsQuotes || reserved.contains(c);
  QString quoted;
  for (const QChar c : argument) {
    // All four escaped characters are in reserved, so an unquoted argument never contains any of
    // them.
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  // Second level, the file's string escaping: the argument a"b becomes a\"b in the first step and
  // is written as "a\\"b".
  quoted.replace('\\', QStringLiteral("\\\\"));
  // A % would begin a field code such as %f in Exec, so a literal percent is written as %%.
  quoted.replace('%', QStringLiteral("%%"));
  return needsQuotes ? '"' + quoted + '"' : quoted;
}

QString escapeValue(QString value) {
  // Backslashes are doubled first, so the backslash added for each newline is not doubled again.
  value.replace('\\', QStringLiteral("\\\\"));
  value.replace('\n', QStringLiteral("\\n"));
  return value;
}

}  // namespace

XdgAutostart::XdgAutostart(QString autostartDirectory) : directory_(std::move(autostartDirectory)) {
  if (directory_.isEmpty()) {
    directory_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
  }
}

QString XdgAutostart::execLine(const QString& programPath, const QStringList& arguments) {
  // The program path is always quoted, so that a later move to a folder with spaces is harmless.
  QString line = quoteArgument(programPath);
  // quoteArgument leaves a path without reserved characters bare, e.g. /usr/bin/app, so it is
  // wrapped here; a path that needed quotes already begins with '"'.
  if (!line.startsWith('"')) line = '"' + line + '"';
  for (const QString& argument : arguments) line += ' ' + quoteArgument(argument);
  return line;
}

void XdgAutostart::setup(const QString& appName, const QString& programPath, const QStringList& arguments) {
  // Empty values are rejected here, so requireSetup can check appName_ alone.
  if (appName.isEmpty() || programPath.isEmpty()) throw std::invalid_argument("launch at startup needs an application name and a program path");
  appName_ = appName;
  programPath_ = programPath;
  arguments_ = arguments;
}

void XdgAutostart::requireSetup() const {
  if (appName_.isEmpty()) throw std::logic_error("launch at startup was not set up");
}

QString XdgAutostart::entryPath() const {
  requireSetup();
  return QDir(directory_).filePath(fileNameFor(appName_));
}

void XdgAutostart::enable() {
  requireSetup();
  if (!QDir().mkpath(directory_)) throw std::runtime_error("cannot create the autostart folder " + directory_.toStdString());
  // QSaveFile writes to a temporary file and replaces the entry only on commit(), so a failed
  // write leaves any earlier entry as it was.
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=%1\n"
                            "Exec=%2\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(escapeValue(appName_), execLine(programPath_, arguments_));
  // A failed write makes commit() fail, so only commit() is checked.
  file.write(entry.toUtf8());
  if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

void XdgAutostart::disable() {
  QFile entry(entryPath());
  // A missing entry is not an error, so disabling twice does not throw.
  if (entry.exists() && !entry.remove()) throw std::runtime_error(entry.errorString().toStdString());
}

bool XdgAutostart::isEnabled() const {
  // Only the file's existence is checked; its contents, including X-GNOME-Autostart-enabled, are
  // not read.
  return QFile::exists(entryPath());
}
