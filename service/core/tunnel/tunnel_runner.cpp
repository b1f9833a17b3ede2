/*
 * Runs Nebula as a QProcess and tracks its state. start and stop are serialized through busy_:
 * lock waits on the released signal. start stops any current process, compacts the log, launches
 * Nebula with reduced privileges and an inherited configuration file, and sets connecting.
 * onOutput feeds the log and moves connecting to connected on a handshake line. stopping_ tells
 * onFinished that an end was asked for. Without it, the process ending is reported as an error and
 * the status becomes error.
 */
#include "tunnel/tunnel_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <cerrno>
#include <linux/capability.h>
#include <qcoro/qcorosignal.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "process/trusted_program.h"

namespace {

// Backslashes and quotes are escaped and newlines become spaces, so the message stays one quoted
// key=value field on one line.
QByteArray quotedValue(const QString& text) {
  QString escaped = text;
  escaped.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\"")).replace('\n', ' ');
  return '"' + escaped.toUtf8() + '"';
}

bool isHandshakeLine(const QByteArray& line) {
  return line.toLower().contains("handshake message received");
}

// Why the user cannot open the tun device, or none. Systems make it readable and writable by
// all (opening it grants nothing: making a device takes CAP_NET_ADMIN); a node made by hand
// may be root's only.
std::optional<QString> tunDeviceClosedTo(const ChildPrivileges::User& user) {
  const char* const device = "/dev/net/tun";
  struct stat info {};
  if (::stat(device, &info) != 0) return std::nullopt;  // Nebula tells, when the tunnel needs one
  // Picks owner, group or other bits in the same order the kernel checks them, so an owner match
  // decides even when other bits would allow access. A root-owned node with mode 0600 and a
  // different user's uid checks the other bits, fails, and reports "0600".
  const mode_t rw = info.st_uid == user.uid   ? (S_IRUSR | S_IWUSR)
                    : info.st_gid == user.gid ? (S_IRGRP | S_IWGRP)
                                              : (S_IROTH | S_IWOTH);
  if ((info.st_mode & rw) == rw) return std::nullopt;
  return QStringLiteral("Nebula runs as the user %1, who cannot open %2 (mode %3): a tunnel with a tun device will fail. "
                        "Make it readable and writable by all (chmod 0666 %2), as systems set it up")
      .arg(user.name, QLatin1String(device))
      .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

}  // namespace

// settings_ is declared before log_, so log_ is built from an initialized settings_.log. The
// constructor also removes a config.yml left in the directory.
TunnelRunner::TunnelRunner(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), log_(settings_.log) {
  // Earlier versions kept the running configuration, with the device's key, in a file here.
  if (!settings_.directory.isEmpty()) QFile::remove(QDir(settings_.directory).filePath(QStringLiteral("config.yml")));
}

// A destructor cannot await, so it blocks: TERM, then stopGrace, then KILL with two more seconds.
// Disconnecting first keeps onFinished from running on an object being destroyed.
TunnelRunner::~TunnelRunner() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    stopping_ = true;
    process_->disconnect(this);
    process_->terminate();
    if (!process_->waitForFinished(static_cast<int>(settings_.stopGrace.count()))) {
      process_->kill();
      process_->waitForFinished(2'000);
    }
  }
}

const char* TunnelRunner::statusWord(Status status) {
  switch (status) {
    case Status::disconnected: return "disconnected";
    case Status::connecting: return "connecting";
    case Status::connected: return "connected";
    case Status::error: return "error";
  }
  // Reached only for a value outside the enumerators.
  return "error";
}

qint64 TunnelRunner::processId() const {
  // Gives 0 while the process is still starting or after it ended.
  return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

void TunnelRunner::logOwnLine(const char* level, const QString& message) {
  const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  // Produces time="<UTC ISO time>" level=<level> msg="<escaped message>" subsystem=tessarine,
  // matching the text logging forNebula sets.
  log_.appendLine("time=\"" + time.toUtf8() + "\" level=" + level + " msg=" + quotedValue(message) + " subsystem=tessarine");
}

QCoro::Task<void> TunnelRunner::lock() {
  QPointer<TunnelRunner> self(this);
  // A loop, because another waiter may take the lock between released being emitted and this
  // coroutine resuming. self is checked because the runner can be gone when the wait ends.
  while (busy_) {
    co_await qCoro(this, &TunnelRunner::released);
    if (!self) throw std::runtime_error("the service is shutting down");
  }
  busy_ = true;
}

void TunnelRunner::unlock() {
  busy_ = false;
  emit released();
}

// files is taken by value, so the inherited files live as long as this coroutine.
QCoro::Task<void> TunnelRunner::start(QByteArray configText, InheritedFiles files) {
  QPointer<TunnelRunner> self(this);
  co_await lock();
  try {
    co_await stopProcess();
    // After an await the runner may be gone. Nothing is touched then.
    if (!self) co_return;
    // Compacting before the first own line keeps the "Starting the tunnel" line inside the kept
    // part.
    log_.compactForNewTunnel();
    logOwnLine("info", QStringLiteral("Starting the tunnel"));
    launch(configText, files);
    // connecting is set only after launch succeeded. onOutput runs after it, so a handshake line
    // already printed counts toward connected.
    setStatus(Status::connecting);
    // What Nebula printed while it started, a handshake included, counts from here on.
    onOutput();
  } catch (const std::exception& error) {
    // The lock is released here before the rethrow, so the unlock below is not reached twice. When
    // the runner is gone, nothing is logged and the error still reaches the caller.
    if (self) {
      logOwnLine("error", QStringLiteral("The tunnel could not be started: ") + QString::fromUtf8(error.what()));
      setStatus(Status::error);
      unlock();
    }
    throw;
  }
  unlock();
}

ChildPrivileges TunnelRunner::nebulaPrivileges() const {
  ChildPrivileges privileges;
  // What a tunnel needs: make the tun device, give it its addresses and routes.
  privileges.keptCapability = CAP_NET_ADMIN;
  privileges.addressSpace = settings_.addressSpace;
  privileges.parent = ::getpid();
  // Changes user only when the service runs as root. Otherwise Nebula runs as the service's own
  // user, with the same capability and address-space settings.
  if (::geteuid() == 0) privileges.user = ChildPrivileges::firstKnownUser(settings_.unprivilegedUsers);
  return privileges;
}

void TunnelRunner::launch(const QByteArray& configText, InheritedFiles& files) {
  QString program;
  ChildPrivileges privileges;
  QString configPath;
  // Failures to find the program, the user or the file are rethrown with the "cannot run nebula"
  // prefix that start logs.
  try {
    program = trusted_program::locate(settings_.nebulaProgram);
    privileges = nebulaPrivileges();
    configPath = files.add("nebula-config", configText);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("cannot run nebula: ") + error.what());
  }

  auto process = std::make_unique<QProcess>();
  // Merging stdout and stderr puts both in the log in the order they were written. A null stdin
  // means Nebula can never wait on input.
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  // A raw pointer is captured so the lambda stays copyable. It stays valid because the modifier
  // runs during start, and it is cleared before files can go away.
  const InheritedFiles* inherited = &files;
  // Runs in the forked child before exec. If privileges or file passing fail, the child reports
  // and exits with 126 instead of running Nebula with the wrong rights.
  process->setChildProcessModifier([privileges, inherited] {
    const char* failed = privileges.apply();
    if (!failed && !inherited->passToChild()) failed = "inherit its configuration";
    if (failed) {
      ChildPrivileges::reportFailure("nebula", failed, errno);
      ::_exit(126);
    }
  });
  process->start(program, {QStringLiteral("-config"), configPath});
  const bool started = process->waitForStarted(10'000);
  process->setChildProcessModifier({});
  // Nebula holds its own copies now; it reads them at its start.
  files.close();
  // On failure the local process object is destroyed and process_ stays null, since start stopped
  // any earlier one.
  if (!started) throw std::runtime_error("cannot run nebula: " + process->errorString().toStdString());
  process_ = std::move(process);
  if (privileges.user) {
    logOwnLine("info", QStringLiteral("Nebula runs as the user %1 with CAP_NET_ADMIN only").arg(privileges.user->name));
    if (const std::optional<QString> problem = tunDeviceClosedTo(*privileges.user)) logOwnLine("warning", *problem);
  }
  // Signals are connected only once process_ is set. Output that arrived before this is read by
  // the onOutput call in start.
  QObject::connect(process_.get(), &QProcess::readyRead, this, [this] { onOutput(); });
  QObject::connect(process_.get(), &QProcess::finished, this,
                   [this](int code, QProcess::ExitStatus status) { onFinished(code, status); });
}

QCoro::Task<void> TunnelRunner::stop() {
  QPointer<TunnelRunner> self(this);
  co_await lock();
  // After an unexpected end, onFinished already released process_. wasRunning is then false, no
  // "Tunnel stopped" line is written, and the status goes from error to disconnected.
  const bool wasRunning = process_ != nullptr;
  co_await stopProcess();
  if (!self) co_return;
  if (wasRunning) logOwnLine("info", QStringLiteral("Tunnel stopped"));
  setStatus(Status::disconnected);
  unlock();
}

QCoro::Task<void> TunnelRunner::stopProcess() {
  if (!process_) co_return;
  QPointer<TunnelRunner> self(this);
  if (process_->state() != QProcess::NotRunning) {
    // Set before terminate so that onFinished, emitted during the await, returns early.
    stopping_ = true;
    QProcess* process = process_.get();
    process->terminate();
    // With a timeout, the awaited result is empty when finished did not come in time. The state is
    // checked too, in case the process ended just at the limit.
    auto ended = co_await qCoro(process, &QProcess::finished, settings_.stopGrace);
    if (!self) co_return;
    if (!ended.has_value() && process->state() != QProcess::NotRunning) {
      logOwnLine("warning", QStringLiteral("Nebula did not end in time and was killed"));
      process->kill();
      co_await qCoro(process, &QProcess::finished, std::chrono::seconds(5));
      if (!self) co_return;
    }
  }
  // Remaining output is read and any partial line stored before the process object is disconnected
  // and destroyed.
  onOutput();
  log_.flushPartial();
  process_->disconnect(this);
  process_.reset();
  stopping_ = false;
}

void TunnelRunner::onOutput() {
  if (!process_) return;
  bool handshake = false;
  // readAll takes everything pending. Every completed line is checked, and a handshake only
  // upgrades connecting. It never moves error or disconnected to connected.
  for (const QByteArray& line : log_.appendOutput(process_->readAll())) handshake = handshake || isHandshakeLine(line);
  if (handshake && status_ == Status::connecting) setStatus(Status::connected);
}

void TunnelRunner::onFinished(int exitCode, QProcess::ExitStatus exitStatus) {
  onOutput();
  log_.flushPartial();
  if (stopping_) return;  // stop() is waiting for this
  const QString how = exitStatus == QProcess::CrashExit ? QStringLiteral("was killed or crashed")
                                                        : QStringLiteral("exited with code %1").arg(exitCode);
  logOwnLine("error", QStringLiteral("The tunnel process ended unexpectedly: nebula ") + how);
  setStatus(Status::error);
  // The object goes later: this runs inside one of its signals.
  QProcess* finished = process_.release();
  finished->disconnect(this);
  finished->deleteLater();
}

void TunnelRunner::setStatus(Status status) {
  // statusChanged is emitted only on an actual change, so repeated settings send no signal.
  if (status_ == status) return;
  status_ = status;
  emit statusChanged();
}
