/*
 * Builds and removes a two-namespace lab by running the ip tool. The constructor first sweeps away
 * namespaces left by dead earlier runs, then creates both namespaces and the veth pair and brings
 * the links up. run and spawn execute programs inside a namespace through ip netns exec. The lab
 * owns the spawned processes and kills them in the destructor, and removeNamespace then kills
 * whatever else is left inside before deleting each namespace. ThreadInside moves the calling
 * thread into a namespace with setns and back again.
 */
#include "support/netns_lab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Every namespace name starts with this prefix followed by the owner's process id, which
// removeLeftovers relies on to find stale ones.
const QString kPrefix = QStringLiteral("odz");

// A process that does not start within 10 s throws; one that outlives limitMs is killed and
// reported as CrashExit, so callers treat a timeout as a failure.
QProcess::ExitStatus runBlocking(QProcess& process, const QString& program, const QStringList& args, int limitMs) {
  process.start(program, args);
  if (!process.waitForStarted(10'000)) throw std::runtime_error("cannot run " + program.toStdString());
  if (!process.waitForFinished(limitMs)) {
    process.kill();
    process.waitForFinished(5'000);
    return QProcess::CrashExit;
  }
  return process.exitStatus();
}

// The exit code is not checked: a failed command gives whatever it printed on standard output,
// often nothing.
QString ipOutput(const QStringList& args) {
  QProcess process;
  runBlocking(process, QStringLiteral("ip"), args, 30'000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

std::optional<QString> NetnsLab::unavailableReason() {
  if (::geteuid() != 0) return QStringLiteral("needs root (network namespaces and tun devices)");
  if (!QFileInfo::exists(QStringLiteral("/dev/net/tun"))) return QStringLiteral("/dev/net/tun is missing");
  for (const char* program : {"ip", "nebula", "nebula-cert", "nats-server", "ssh", "ssh-keygen", "ping"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
      return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
    }
  }
  // Creating a real namespace catches machines where even root may not do so. The probe name
  // matches the leftover pattern, so a later run cleans it up if this one dies here.
  const QString probe = QStringLiteral("%1%2probe").arg(kPrefix).arg(QCoreApplication::applicationPid());
  QProcess add;
  runBlocking(add, QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), probe}, 30'000);
  if (add.exitCode() != 0) {
    return QStringLiteral("cannot create a network namespace: ") + QString::fromUtf8(add.readAllStandardError()).trimmed();
  }
  removeNamespace(probe);
  return std::nullopt;
}

NetnsLab::NetnsLab() {
  removeLeftovers();
  const QString tag = kPrefix + QString::number(QCoreApplication::applicationPid());
  lighthouse_ = tag + QStringLiteral("lh");
  device_ = tag + QStringLiteral("dv");
  const QString vethLighthouse = tag + 'a';
  const QString vethDevice = tag + 'b';
  ip({"netns", "add", lighthouse_});
  ip({"netns", "add", device_});
  ip({"link", "add", vethLighthouse, "netns", lighthouse_, "type", "veth", "peer", "name", vethDevice, "netns", device_});
  ip({"-n", lighthouse_, "addr", "add", kLighthouseUnderlay + "/24", "dev", vethLighthouse});
  ip({"-n", device_, "addr", "add", kDeviceUnderlay + "/24", "dev", vethDevice});
  for (const auto& [ns, veth] : {std::pair{lighthouse_, vethLighthouse}, std::pair{device_, vethDevice}}) {
    // Loopback is down in a new namespace; bringing it up lets programs inside reach 127.0.0.1.
    ip({"-n", ns, "link", "set", "lo", "up"});
    ip({"-n", ns, "link", "set", veth, "up"});
  }
}

NetnsLab::~NetnsLab() {
  // Spawned processes are killed first, and removeNamespace then catches anything they started
  // that is still inside.
  for (auto& process : spawned_) {
    process->kill();
    process->waitForFinished(5'000);
  }
  removeNamespace(device_);
  removeNamespace(lighthouse_);
}

void NetnsLab::ip(const QStringList& args) {
  QProcess process;
  runBlocking(process, QStringLiteral("ip"), args, 30'000);
  if (process.exitCode() != 0) {
    throw std::runtime_error("ip " + args.join(' ').toStdString() + " failed: " +
                             QString::fromUtf8(process.readAllStandardError()).trimmed().toStdString());
  }
}

void NetnsLab::removeNamespace(const QString& ns) {
  if (ns.isEmpty()) return;
  // Processes that left the test's hands (a detached service, its Nebula) are found by their
  // namespace and killed by their ids.
  for (int round = 0; round < 20; ++round) {
    // Up to 20 rounds, since a killed process may have started others before dying; each round
    // waits 100 ms while processing events.
    const QStringList pids = ipOutput({QStringLiteral("netns"), QStringLiteral("pids"), ns}).split('\n', Qt::SkipEmptyParts);
    if (pids.isEmpty()) break;
    for (const QString& pid : pids) ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
    QDeadlineTimer pause(100);
    while (!pause.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ipOutput({QStringLiteral("netns"), QStringLiteral("del"), ns});
}

void NetnsLab::removeLeftovers() {
  // Captures the owner's process id, so a namespace named odz4321lh belongs to process 4321.
  static const QRegularExpression ours(QStringLiteral("^%1(\\d+)(lh|dv|probe)\\b").arg(kPrefix));
  for (const QString& line : ipOutput({QStringLiteral("netns"), QStringLiteral("list")}).split('\n', Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = ours.match(line);
    if (!match.hasMatch()) continue;
    const qint64 owner = match.captured(1).toLongLong();
    // Signal 0 only tests for the process. A namespace is removed only when it is not this run's
    // and signalling its owner fails.
    if (owner != QCoreApplication::applicationPid() && ::kill(static_cast<pid_t>(owner), 0) != 0) {
      // Only the first word of the listed line is the name; ip may print an id after it.
      removeNamespace(line.section(' ', 0, 0));
    }
  }
}

NetnsLab::Result NetnsLab::run(const QString& ns, const QString& program, const QStringList& args,
                               std::chrono::milliseconds limit, const QStringList& environment) {
  QProcess process;
  QStringList command{QStringLiteral("netns"), QStringLiteral("exec"), ns};
  // The entries are passed to env ahead of the program, so they hold for that program alone.
  if (!environment.isEmpty()) command << QStringLiteral("env") << environment;
  command << program << args;
  const QProcess::ExitStatus status = runBlocking(process, QStringLiteral("ip"), command, static_cast<int>(limit.count()));
  return {status == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

QProcess& NetnsLab::spawn(const QString& ns, const QString& program, const QStringList& args) {
  // Held through unique_ptr so the QProcess keeps its address when the vector grows, and the
  // returned reference stays valid until the lab goes.
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + args);
  if (!process->waitForStarted(10'000)) throw std::runtime_error("cannot start " + program.toStdString());
  spawned_.push_back(std::move(process));
  return *spawned_.back();
}

bool NetnsLab::waitForOutput(QProcess& process, const QByteArray& text, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!deadline.hasExpired()) {
    // peek leaves the data unread, so the caller can still read all of the output; only the first
    // MiB is searched.
    if (process.peek(1 << 20).contains(text)) return true;
    if (process.state() == QProcess::NotRunning) return false;
    process.waitForReadyRead(100);
  }
  return false;
}

NetnsLab::ThreadInside::ThreadInside(const QString& ns) {
  // The thread's current namespace is kept open so the destructor can return to it.
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0) throw std::runtime_error(std::string("cannot open this thread's network namespace: ") + std::strerror(errno));
  const QByteArray path = QByteArrayLiteral("/run/netns/") + ns.toUtf8();
  const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  const bool entered = target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  const int error = errno;
  if (target >= 0) ::close(target);
  if (!entered) {
    ::close(home_);
    throw std::runtime_error("cannot enter the network namespace " + path.toStdString() + ": " + std::strerror(error));
  }
}

NetnsLab::ThreadInside::~ThreadInside() {
  ::setns(home_, CLONE_NEWNET);
  ::close(home_);
}
