/*
 * Brings up a throwaway X server, D-Bus session bus, tray host and notification daemon in two
 * steps: startDisplayAndBus runs before the QApplication and sets the environment it will read,
 * and startTrayAndNotifications runs after it and waits until Qt sees the tray and the bus has the
 * notification service. Every child goes through spawn, which logs into the temporary folder and
 * keeps the process in processes_; every failure goes through fail, which records the message and
 * stops all children, newest first. run starts further tools under the environment set here.
 */
#include "support/desktop_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <stdexcept>

namespace {

// Used by both start steps; in startDisplayAndBus a single deadline covers Xvfb and dbus-daemon
// together.
constexpr int kStartTimeoutMs = 15000;

// All are looked up before anything starts, dbus-send, dunstctl and xwininfo too, although this
// file never starts those three.
const char* const kTools[] = {"Xvfb", "dbus-daemon", "dbus-send", "trayer", "dunst", "dunstctl", "xwininfo"};

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Reads the first line that `process` prints, waiting at most until `deadline`.
QString firstLine(QProcess& process, QDeadlineTimer deadline) {
  while (!process.canReadLine()) {
    // An empty result means the process exited, or the deadline passed, before a whole line came.
    if (process.state() == QProcess::NotRunning || deadline.hasExpired()) return QString();
    process.waitForReadyRead(100);
  }
  return QString::fromUtf8(process.readLine()).trimmed();
}

// Runs the event loop until `done` holds or the time is up.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // The condition is checked first, so one already true returns at once.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

}  // namespace

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession() {
  stop();
}

// Stops whatever already runs, so a half-started session leaves no children behind.
bool DesktopSession::fail(const QString& message) {
  error_ = message;
  stop();
  return false;
}

QProcess& DesktopSession::spawn(const QString& program, const QStringList& arguments, bool readOutput) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // Standard error always goes to PROGRAM.log; standard output is appended to the same file unless
  // the caller reads it, as for the first line of Xvfb and dbus-daemon.
  const QString log = QDir(dir_.path()).filePath(program + ".log");
  process->setStandardErrorFile(log);
  if (!readOutput) process->setStandardOutputFile(log, QIODevice::Append);
  process->start();
  processes_.push_back(std::move(process));
  // The reference stays valid when the vector grows, since each QProcess lives in its own
  // unique_ptr; the start itself is not awaited here.
  return *processes_.back();
}

bool DesktopSession::startDisplayAndBus() {
  if (!dir_.isValid()) return fail("cannot create a temporary folder");
  for (const char* tool : kTools) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      return fail(QStringLiteral("the desktop test needs the program %1, which is not installed (run scripts/install-deps)")
                      .arg(QString::fromLatin1(tool)));
    }
  }
  const QDeadlineTimer deadline(kStartTimeoutMs);

  // Xvfb picks a free display number itself and prints it once it accepts clients.
  QProcess& xvfb = spawn("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, true);
  const QString display = firstLine(xvfb, deadline);
  if (display.isEmpty()) return fail("Xvfb did not start (see its log in " + dir_.path() + ")");

  // A bus of our own, without service activation, so that only our daemon answers.
  const QString busConfig = QDir(dir_.path()).filePath("bus.conf");
  const QByteArray config =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>session</type><listen>unix:path=" + QDir(dir_.path()).filePath("bus").toUtf8() +
      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  if (!writeFile(busConfig, config)) return fail("cannot write the bus configuration");
  // --print-address=1 prints the bus address on standard output, read below as the first line.
  QProcess& bus = spawn("dbus-daemon", {"--config-file=" + busConfig, "--nofork", "--print-address=1"}, true);
  const QString address = firstLine(bus, deadline);
  if (address.isEmpty()) return fail("dbus-daemon did not start (see its log in " + dir_.path() + ")");

  // Xvfb prints just the number, so the colon is added: "99" becomes ":99".
  qputenv("DISPLAY", ":" + display.toUtf8());
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  // xcb makes the QApplication created later use this X server.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // The daemon and tools read no configuration of the user's.
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  qputenv("HOME", dir_.path().toUtf8());
  return true;
}

bool DesktopSession::startTrayAndNotifications() {
  // Does nothing after a failed first step, and that step's error stays as it was.
  if (!error_.isEmpty()) return false;
  spawn("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32",
                   "--transparent", "false", "--expand", "false", "--SetDockType", "true"}, false);
  // Notifications stay until a test acts on them; bodies are read as markup (the daemon then
  // says so), as desktops usually have it.
  const QString dunstConfig = QDir(dir_.path()).filePath("dunstrc");
  if (!writeFile(dunstConfig, "[global]\n  font = Monospace 8\n  markup = full\n[urgency_low]\n  timeout = 0\n"
                              "[urgency_normal]\n  timeout = 0\n[urgency_critical]\n  timeout = 0\n")) {
    return fail("cannot write the dunst configuration");
  }
  spawn("dunst", {"-config", dunstConfig}, false);

  // Each of the two waits spins the event loop for up to 15 s, so together they may take 30 s.
  if (!waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kStartTimeoutMs)) {
    return fail("the tray host (trayer) did not come up (see its log in " + dir_.path() + ")");
  }
  const bool daemon = waitUntil(
      [] {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // A missing bus interface counts as not there yet, and a failed D-Bus call yields false
        // through value().
        return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
      },
      kStartTimeoutMs);
  if (!daemon) return fail("the notification daemon (dunst) did not come up (see its log in " + dir_.path() + ")");
  ready_ = true;
  return true;
}

void DesktopSession::stop() {
  ready_ = false;
  // Newest first, so trayer and dunst end before the bus and the X server; each child gets 3 s
  // after terminate, then is killed and given 3 s more.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    QProcess& process = **it;
    if (process.state() == QProcess::NotRunning) continue;
    process.terminate();
    if (!process.waitForFinished(3000)) {
      process.kill();
      process.waitForFinished(3000);
    }
  }
  processes_.clear();
}

QString DesktopSession::run(const QString& program, const QStringList& arguments) const {
  QProcess process;
  process.start(program, arguments);
  // A timeout of 10 s, a crash or a nonzero exit code each throw, with the tool's standard error
  // in the message; the child inherits DISPLAY and the bus address set by startDisplayAndBus.
  if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    process.kill();
    throw std::runtime_error(QStringLiteral("%1 %2 failed: %3")
                                 .arg(program, arguments.join(' '), QString::fromUtf8(process.readAllStandardError()))
                                 .toStdString());
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
