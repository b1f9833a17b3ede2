/*
 * Installs, updates and removes the service. install checks the secret, stops whatever runs,
 * stores the secret (forgetting the previous owner when it changes), copies the running program
 * into place, starts it through a systemd unit or as a detached process, and polls the pid file
 * until the service has recorded itself. uninstall stops the service the same way, then removes
 * the unit, the program and the service's own state files. Both turn any exception into exit code
 * 1 with its message on err; a rejected secret gives 2.
 */
#include "install/installer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <sys/wait.h>
#include <stdexcept>

#include "install/daemon_launch.h"
#include "install/program_copy.h"
#include "install/state_removal.h"
#include "install/trusted_path.h"
#include "state/private_files.h"
#include "state/service_state.h"
#include "process/child_run.h"
#include "process/trusted_program.h"

namespace {

// Grace after SIGTERM before SIGKILL, and how long install waits for the new service to record its
// pid.
constexpr int kStopWaitMs = 10'000;
constexpr int kServeWaitMs = 15'000;

bool isAlive(qint64 pid) {
  // Signal 0 only probes: EPERM means the process exists but belongs to another user, so it still
  // counts as alive.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

qint64 recordedPid(const QString& pidPath) {
  QFile file(pidPath);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  bool ok = false;
  // A missing, unreadable or non-numeric file gives 0, which every caller treats as no process;
  // "1234\n" gives 1234.
  const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
  return ok ? pid : 0;
}

// Whether the process runs the installed program: a recorded id may have been reused by another.
bool runsProgram(qint64 pid, const QString& programPath) {
  QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  // A process whose file was renamed over shows its link with " (deleted)" appended; stripping it
  // lets an old copy still match the installed path.
  target.remove(QStringLiteral(" (deleted)"));
  return !target.isEmpty() && target == QFileInfo(programPath).absoluteFilePath();
}

void systemctl(const QStringList& arguments, bool mustSucceed) {
  // Found like every helper of the service: never through the installer's PATH.
  QString program;
  try {
    program = trusted_program::locate(QStringLiteral("systemctl"));
  } catch (const std::exception&) {
    // Without mustSucceed, a systemctl that cannot be found is skipped quietly.
    if (mustSucceed) throw;
    return;
  }
  const ChildOutcome outcome = runChildBlocking(program, arguments, std::chrono::seconds(60));
  // A non-zero exit matters only with mustSucceed; a timeout or a crash throws from
  // runChildBlocking either way.
  if (mustSucceed && outcome.exitCode != 0) {
    throw std::runtime_error("systemctl " + arguments.join(' ').toStdString() + " failed: " +
                             outcome.standardError.trimmed().toStdString());
  }
}

// The secret the service is paired with; an unreadable one (not a plain file, say) pairs nobody and
// is replaced.
std::optional<QByteArray> storedSecret(const ServiceState& state) {
  try {
    // A missing or unreadable secret gives nullopt, which compares unequal to any secret, so a
    // first install also counts as a new owner.
    return state.secret();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Installer::Installer(InstallLayout layout, QString runningProgram, QTextStream& out, QTextStream& err)
    : layout_(std::move(layout)), runningProgram_(std::move(runningProgram)), out_(out), err_(err) {}

QString Installer::systemdUnit(const InstallLayout& layout) {
  // Output and error both go to the log (%2), and under ProtectSystem=strict the service may write
  // only its state folder (%3).
  return QStringLiteral(
             "[Unit]\n"
             "Description=Tessarine background service (runs the Nebula tunnel for Orlimo Doduz)\n"
             "After=network-online.target\n"
             "Wants=network-online.target\n"
             "\n"
             "[Service]\n"
             "ExecStart=%1 run\n"
             "Restart=on-failure\n"
             "RestartSec=2\n"
             "StandardOutput=append:%2\n"
             "StandardError=append:%2\n"
             // The service writes only its state folder; Nebula, run as an ordinary user with
             // CAP_NET_ADMIN as an ambient capability, needs no new privileges either.
             "NoNewPrivileges=yes\n"
             "ProtectSystem=strict\n"
             "ReadWritePaths=%3\n"
             "ProtectHome=yes\n"
             "PrivateTmp=yes\n"
             "\n"
             "[Install]\n"
             "WantedBy=multi-user.target\n")
      .arg(layout.programPath(), layout.logPath(), layout.stateDirectory);
}

int Installer::install(const QByteArray& secret) {
  // Rejected before anything is stopped or written; exit code 2 tells bad input apart from a
  // failed install.
  if (!ServiceState::isAcceptableSecret(secret)) {
    err_ << "The secret must be 16 to 256 visible ASCII characters without spaces." << Qt::endl;
    return 2;
  }
  bool newOwner = false;
  try {
    ServiceState state(layout_.stateDirectory);
    // Stopping also deletes the pid file, so waitUntilServing cannot mistake the old service's
    // record for the new one.
    stopRunning();
    // A new pairing is a new owner: the previous one's tunnel ended with the old service, and
    // nothing of theirs may start again for the next one.
    newOwner = storedSecret(state) != secret;
    // Only when the stored secret differs from the new one is the previous owner's state
    // forgotten; reinstalling with the same secret keeps it.
    if (newOwner) state.forgetOwner();
    state.setSecret(secret);
    putProgramInPlace();
    qint64 pid = 0;
    // Under systemd the pid stays 0 because systemctl starts the process, so waitUntilServing
    // accepts any live recorded pid.
    if (layout_.useSystemd) startSystemdUnit();
    else pid = startBackgroundProcess();
    waitUntilServing(pid);
  } catch (const std::exception& error) {
    err_ << "Failed to install the Tessarine service: " << error.what() << Qt::endl;
    return 1;
  }
  out_ << "The Tessarine service is installed and running on 127.0.0.1:" << layout_.port
       << (layout_.useSystemd ? " (systemd unit " + QString::fromLatin1(InstallLayout::kUnitName) + ")"
                              : QStringLiteral(" (background process)"))
       << "." << Qt::endl;
  if (newOwner) {
    out_ << "It is paired with a new secret: any tunnel of the previous pairing is stopped, and its last configuration "
            "and auto-connect are cleared."
         << Qt::endl;
  }
  if (!layout_.asRoot) {
    out_ << "Warning: installed without root rights for the current user only. Without root the tunnel device "
            "cannot be made, so connecting will fail; install as root (sudo) to connect."
         << Qt::endl;
  }
  return 0;
}

int Installer::uninstall() {
  QStringList left;
  try {
    stopRunning();
    // The unit is removed only in a systemd layout and when its file exists; failures of disable
    // and daemon-reload are ignored so that removal goes on.
    if (layout_.useSystemd && QFile::exists(layout_.unitPath())) {
      systemctl({QStringLiteral("disable"), QString::fromLatin1(InstallLayout::kUnitName)}, false);
      QFile::remove(layout_.unitPath());
      systemctl({QStringLiteral("daemon-reload")}, false);
    }
    QFile::remove(layout_.programPath());
    // rmdir removes the program folder only when it is empty; other files keep it, silently.
    QDir().rmdir(layout_.programDirectory);
    left = state_removal::removeServiceState(layout_.stateDirectory);
  } catch (const std::exception& error) {
    err_ << "Failed to remove the Tessarine service: " << error.what() << Qt::endl;
    return 1;
  }
  out_ << "The Tessarine service is removed." << Qt::endl;
  if (!left.isEmpty()) {
    out_ << "Left in " << layout_.stateDirectory << ", as they are not the service's: " << left.join(QStringLiteral(", "))
         << Qt::endl;
  }
  return 0;
}

void Installer::stopRunning() {
  // Stopping through systemd first keeps the unit from starting the service again; the recorded
  // process is then handled for the background case.
  if (layout_.useSystemd && QFile::exists(layout_.unitPath())) {
    systemctl({QStringLiteral("stop"), QString::fromLatin1(InstallLayout::kUnitName)}, false);
  }
  stopRecordedProcess();
}

void Installer::stopRecordedProcess() {
  const qint64 pid = recordedPid(layout_.pidPath());
  // Only a process running the installed program is signalled, so a reused pid that belongs to
  // something else is left alone.
  if (pid > 0 && isAlive(pid) && runsProgram(pid, layout_.programPath())) {
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QDeadlineTimer deadline(kStopWaitMs);
    while (isAlive(pid) && !deadline.hasExpired()) QThread::msleep(50);
    if (isAlive(pid)) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      // After SIGKILL there is one short pause and no further check.
      QThread::msleep(200);
    }
  }
  // The pid file goes in every case, whether or not a process was found.
  QFile::remove(layout_.pidPath());
}

void Installer::putProgramInPlace() {
  const QString target = layout_.programPath();
  // Run as root, neither the program that is copied nor the place it goes may be in another
  // user's reach: the service runs as root from there.
  if (layout_.asRoot) requireRootOnly(QStringLiteral("install from"), runningProgram_);
  // The running program is checked before the folder is made, and the folder only after, because
  // requireRootOnly needs an existing path to resolve.
  if (!QDir().mkpath(layout_.programDirectory)) {
    throw std::runtime_error("cannot create " + layout_.programDirectory.toStdString());
  }
  if (layout_.asRoot) requireRootOnly(QStringLiteral("install into"), layout_.programDirectory);
  // When this program already is the installed file (same device and inode), there is nothing to
  // copy.
  if (program_copy::isRunningProgram(target)) return;
  program_copy::copyRunningProgram(target);
}

void Installer::requireRootOnly(const QString& what, const QString& path) {
  try {
    trusted_path::requireRootOnly(path);
  } catch (const std::exception& error) {
    throw std::runtime_error("refusing to " + what.toStdString() + " " + path.toStdString() + ": " + error.what());
  }
}

qint64 Installer::startBackgroundProcess() {
  // The state folder and port are passed explicitly here, while the systemd unit passes only
  // "run".
  return daemon_launch::start(layout_.programPath(),
                              {QStringLiteral("run"), QStringLiteral("--state-dir"), layout_.stateDirectory,
                               QStringLiteral("--port"), QString::number(layout_.port)},
                              layout_.logPath());
}

void Installer::startSystemdUnit() {
  // The unit file is then made 0644 so that systemd and every user can read it.
  private_files::write(layout_.unitPath(), systemdUnit(layout_).toUtf8());
  QFile::setPermissions(layout_.unitPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther);
  // daemon-reload comes first so that systemd sees the new file; restart rather than start so that
  // a unit already running picks up the new program. Each step must succeed.
  systemctl({QStringLiteral("daemon-reload")}, true);
  systemctl({QStringLiteral("enable"), QString::fromLatin1(InstallLayout::kUnitName)}, true);
  systemctl({QStringLiteral("restart"), QString::fromLatin1(InstallLayout::kUnitName)}, true);
}

void Installer::waitUntilServing(qint64 expectedPid) {
  // The service records its process id once it listens.
  QDeadlineTimer deadline(kServeWaitMs);
  while (!deadline.hasExpired()) {
    const qint64 pid = recordedPid(layout_.pidPath());
    // With expectedPid 0 any live recorded pid counts; otherwise only our own child's. If that
    // child has ended (reaped here, or gone), waiting stops early and the log tail explains why.
    if (pid > 0 && (expectedPid == 0 || pid == expectedPid) && isAlive(pid)) return;
    // Our own child: an early end is reaped, or it would look alive as a zombie.
    if (expectedPid > 0 && (::waitpid(static_cast<pid_t>(expectedPid), nullptr, WNOHANG) == expectedPid || !isAlive(expectedPid))) break;
    QThread::msleep(50);
  }
  // The message carries the last log lines, e.g. "a | b | c".
  throw std::runtime_error("the service did not start serving: " + logTail().toStdString());
}

QString Installer::logTail() const {
  QFile file(layout_.logPath());
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no log at %1)").arg(layout_.logPath());
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  while (lines.size() > 3) lines.removeFirst();
  return lines.join(QStringLiteral(" | "));
}
