#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

#include "tunnel/log_ring.h"

// Runs Nebula as a child process with a configuration file of its own, keeps its output in a
// bounded log, and tells the tunnel's state: disconnected, connecting (running, no handshake
// yet), connected (a handshake since the start), error (the process could not run or ended by
// itself). Start and stop run one at a time, in the order asked.
class TunnelRunner : public QObject {
  Q_OBJECT

 public:
  enum class Status { disconnected, connecting, connected, error };

  struct Settings {
    QString nebulaProgram = QStringLiteral("nebula");
    // Where the running configuration is written (owner-only).
    QString directory;
    // How long Nebula may take to end after TERM before it is killed.
    std::chrono::milliseconds stopGrace{5'000};
    LogRing::Limits log;
  };

  explicit TunnelRunner(Settings settings, QObject* parent = nullptr);
  ~TunnelRunner() override;

  // Replaces the running tunnel (if any) by one with this configuration text. Throws
  // std::runtime_error when the file cannot be written or Nebula cannot be run; the state is
  // then error, with the reason in the log.
  QCoro::Task<void> start(QByteArray configText);
  // Ends the tunnel: TERM, then KILL after the grace time. Nothing to do when none runs.
  QCoro::Task<void> stop();

  Status status() const { return status_; }
  static const char* statusWord(Status status);
  const LogRing& log() const { return log_; }
  // The process id of the running Nebula; 0 when none runs.
  qint64 processId() const;

  // A line of the service's own in the tunnel's log, in Nebula's key=value form.
  void logOwnLine(const char* level, const QString& message);

 signals:
  void statusChanged();
  // A start or stop finished; the next one waiting may go (internal).
  void released();

 private:
  QCoro::Task<void> lock();
  void unlock();
  QCoro::Task<void> stopProcess();
  // Writes the configuration file and starts Nebula on it. Throws std::runtime_error.
  void launch(const QByteArray& configText);
  QString configPath() const;
  void onOutput();
  void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
  void setStatus(Status status);

  Settings settings_;
  LogRing log_;
  std::unique_ptr<QProcess> process_;
  Status status_ = Status::disconnected;
  bool stopping_ = false;
  bool busy_ = false;
};
