#include "tunnel/tunnel_runner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <csignal>
#include <qcoro/qcorosignal.h>
#include <stdexcept>
#include <sys/prctl.h>

#include "state/private_files.h"

namespace {

QByteArray quotedValue(const QString& text) {
  QString escaped = text;
  escaped.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\"")).replace('\n', ' ');
  return '"' + escaped.toUtf8() + '"';
}

bool isHandshakeLine(const QByteArray& line) {
  return line.toLower().contains("handshake message received");
}

}  // namespace

TunnelRunner::TunnelRunner(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), log_(settings_.log) {}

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
  return "error";
}

qint64 TunnelRunner::processId() const {
  return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

void TunnelRunner::logOwnLine(const char* level, const QString& message) {
  const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  log_.appendLine("time=\"" + time.toUtf8() + "\" level=" + level + " msg=" + quotedValue(message) + " subsystem=tessarine");
}

QCoro::Task<void> TunnelRunner::lock() {
  QPointer<TunnelRunner> self(this);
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

QCoro::Task<void> TunnelRunner::start(QByteArray configText) {
  QPointer<TunnelRunner> self(this);
  co_await lock();
  try {
    co_await stopProcess();
    if (!self) co_return;
    log_.compactForNewTunnel();
    logOwnLine("info", QStringLiteral("Starting the tunnel"));
    launch(configText);
    setStatus(Status::connecting);
  } catch (const std::exception& error) {
    if (self) {
      logOwnLine("error", QStringLiteral("The tunnel could not be started: ") + QString::fromUtf8(error.what()));
      setStatus(Status::error);
      unlock();
    }
    throw;
  }
  unlock();
}

void TunnelRunner::launch(const QByteArray& configText) {
  private_files::ensureDirectory(settings_.directory);
  private_files::write(configPath(), configText);

  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::MergedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  // Nebula goes with the service, however the service ends.
  process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process->start(settings_.nebulaProgram, {QStringLiteral("-config"), configPath()});
  if (!process->waitForStarted(10'000)) throw std::runtime_error("cannot run nebula: " + process->errorString().toStdString());
  process_ = std::move(process);
  QObject::connect(process_.get(), &QProcess::readyRead, this, [this] { onOutput(); });
  QObject::connect(process_.get(), &QProcess::finished, this,
                   [this](int code, QProcess::ExitStatus status) { onFinished(code, status); });
  onOutput();
}

QCoro::Task<void> TunnelRunner::stop() {
  QPointer<TunnelRunner> self(this);
  co_await lock();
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
    stopping_ = true;
    QProcess* process = process_.get();
    process->terminate();
    auto ended = co_await qCoro(process, &QProcess::finished, settings_.stopGrace);
    if (!self) co_return;
    if (!ended.has_value() && process->state() != QProcess::NotRunning) {
      logOwnLine("warning", QStringLiteral("Nebula did not end in time and was killed"));
      process->kill();
      co_await qCoro(process, &QProcess::finished, std::chrono::seconds(5));
      if (!self) co_return;
    }
  }
  onOutput();
  log_.flushPartial();
  process_->disconnect(this);
  process_.reset();
  stopping_ = false;
  // The file holds the device's private key; it is needed only while Nebula runs.
  QFile::remove(configPath());
}

QString TunnelRunner::configPath() const {
  return QDir(settings_.directory).filePath(QStringLiteral("config.yml"));
}

void TunnelRunner::onOutput() {
  if (!process_) return;
  bool handshake = false;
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
  if (status_ == status) return;
  status_ = status;
  emit statusChanged();
}
