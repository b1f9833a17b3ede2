#include "platform/qprocess_runner.h"

#include <QProcess>
#include <QStringDecoder>
#include <coroutine>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "async/event.h"

namespace {

QString decodeSystem(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::System);
  return decoder.decode(bytes);
}

// Waits until the process is no longer in the given state. QProcess's stateChanged carries a
// private tag that a queued signal wait cannot pass on, so the wait is built here: the signal is
// taken directly and the coroutine resumed in a later turn of the event loop (never inside
// QProcess's own emission, since the coroutine may then end and destroy the process).
class StateLeft {
 public:
  StateLeft(QProcess& process, QProcess::ProcessState from) : process_(process), from_(from) {}
  bool await_ready() const { return process_.state() != from_; }
  void await_suspend(std::coroutine_handle<> handle) {
    connection_ = QObject::connect(&process_, &QProcess::stateChanged, &process_,
                                   [this, handle](QProcess::ProcessState state) {
                                     if (state == from_) return;
                                     QObject::disconnect(connection_);
                                     QMetaObject::invokeMethod(&process_, [handle] { handle.resume(); }, Qt::QueuedConnection);
                                   });
  }
  void await_resume() const {}

 private:
  QProcess& process_;
  QProcess::ProcessState from_;
  QMetaObject::Connection connection_;
};

}  // namespace

QCoro::Task<ProcessOutcome> QProcessRunner::execute(QString program, QStringList arguments,
                                                    std::optional<std::chrono::milliseconds> timeLimit,
                                                    QByteArray standardInput) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // Without input the program reads the null device: it never waits for input that cannot come.
  if (standardInput.isEmpty()) process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
  // The programs run here are console programs (the service binary): without this flag each run
  // from the window program would flash a console window.
  process.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* createArguments) { createArguments->flags |= CREATE_NO_WINDOW; });
#endif
  process.start(standardInput.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
  // QProcess reports the outcome of the start through its state: Starting turns into Running, or
  // into NotRunning when the start failed. (Awaiting waitForStarted would sit out its whole
  // time-out on a failed start.)
  co_await StateLeft(process, QProcess::Starting);
  if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
    throw ProcessStartError(QStringLiteral("Could not start %1: %2").arg(program, process.errorString()).toStdString());
  }
  if (!standardInput.isEmpty()) {
    // Written as the event loop runs; the end of the input follows it.
    process.write(standardInput);
    process.closeWriteChannel();
  }
  if (timeLimit) {
    async::Event exited;
    const QMetaObject::Connection watch =
        QObject::connect(&process, &QProcess::stateChanged, &process, [&exited](QProcess::ProcessState state) {
          if (state == QProcess::NotRunning) exited.set();
        });
    const bool inTime = process.state() == QProcess::NotRunning || co_await exited.wait(*timeLimit);
    QObject::disconnect(watch);
    if (!inTime) {
      process.kill();
      co_await StateLeft(process, QProcess::Running);
      throw ProcessTimeoutError(
          QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeLimit->count()).toStdString());
    }
  }
  co_await StateLeft(process, QProcess::Running);
  ProcessOutcome result;
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.standardOutput = decodeSystem(process.readAllStandardOutput());
  result.standardError = decodeSystem(process.readAllStandardError());
  co_return result;
}
