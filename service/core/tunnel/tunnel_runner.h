#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

#include "process/child_privileges.h"
#include "process/inherited_files.h"
#include "tunnel/log_ring.h"

// Runs Nebula as a child process, unprivileged but for the tunnel device, keeps its output in a
// bounded log, and tells the tunnel's state: disconnected, connecting (running, no handshake
// yet), connected (a handshake since the start), error (the process could not run or ended by
// itself). Start and stop run one at a time, in the order asked.
class TunnelRunner : public QObject {
  Q_OBJECT

 public:
  enum class Status { disconnected, connecting, connected, error };

  struct Settings {
    // A bare name is looked up in the system's program folders only, never through PATH.
    QString nebulaProgram = QStringLiteral("nebula");
    // Where earlier versions wrote the running configuration: a copy left there is removed.
    QString directory;
    // How long Nebula may take to end after TERM before it is killed.
    std::chrono::milliseconds stopGrace{5'000};
    LogRing::Limits log;
    // When the service runs as root, Nebula runs as the first of these users that exists,
    // keeping only CAP_NET_ADMIN.
    QStringList unprivilegedUsers{QStringLiteral("tessarine-tunnel"), QStringLiteral("nobody")};
    // Nebula's address space: far above what a tunnel uses (the Go runtime reserves about
    // 1.4 GiB up front), far below what a runaway configuration would take.
    rlim_t addressSpace = rlim_t{2} << 30;
  };

  explicit TunnelRunner(Settings settings, QObject* parent = nullptr);
  ~TunnelRunner() override;

  // Replaces the running tunnel (if any) by one with this configuration text; the files are
  // those the configuration names (paths from InheritedFiles::add). Nebula gets the configuration
  // as an in-memory file: it is never on disk. Throws std::runtime_error when Nebula cannot be
  // run; the state is then error, with the reason in the log.
  QCoro::Task<void> start(QByteArray configText, InheritedFiles files = InheritedFiles());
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
  // Starts Nebula on the configuration. Throws std::runtime_error.
  void launch(const QByteArray& configText, InheritedFiles& files);
  ChildPrivileges nebulaPrivileges() const;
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
