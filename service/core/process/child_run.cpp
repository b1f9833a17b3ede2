/*
 * Runs a helper program to its end and returns its exit code and both outputs, either as a
 * coroutine (runChild) or blocking (runChildBlocking). Both start through startOrThrow, which
 * gives the child /dev/null as input and throws when it cannot start, and finish through
 * outcomeOrThrow, which throws on a crash. A timeout kills the child and throws; runChild also
 * kills it once its buffered output goes over the limit.
 */
#include "process/child_run.h"

#include <QProcess>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace {

std::string describeRun(const QString& program) {
  return program.toStdString();
}

void startOrThrow(QProcess& process, const QString& program, const QStringList& arguments) {
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  // Fork and exec take milliseconds; a program that is missing fails here at once.
  if (!process.waitForStarted(10'000)) {
    throw std::runtime_error("cannot run " + describeRun(program) + ": " + process.errorString().toStdString());
  }
}

ChildOutcome outcomeOrThrow(QProcess& process, const QString& program) {
  if (process.exitStatus() != QProcess::NormalExit) throw std::runtime_error(describeRun(program) + " crashed");
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

}  // namespace

QCoro::Task<ChildOutcome> runChild(QString program, QStringList arguments, std::chrono::milliseconds timeout,
                                   qsizetype outputLimit) {
  auto process = std::make_unique<QProcess>();
  startOrThrow(*process, program, arguments);
  bool tooMuch = false;
  const auto checkSize = [&] {
    // Checked on every ready-read signal; the kill sets tooMuch so that the result is rejected
    // once the child has ended.
    if (process->bytesAvailable() > outputLimit) {
      tooMuch = true;
      process->kill();
    }
  };
  // The process object is the context of these connections, so they end with it when the
  // unique_ptr releases it at the end of the coroutine.
  QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(), checkSize);
  QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(), checkSize);
  // A child that has already ended will not emit finished again, so waiting on it would only run
  // into the timeout.
  if (process->state() != QProcess::NotRunning) {
    const auto finished = co_await qCoro(process.get(), &QProcess::finished, timeout);
    if (!finished.has_value()) {
      process->kill();
      // The killed child gets at most 2 s to be reaped before the error is thrown.
      process->waitForFinished(2'000);
      throw std::runtime_error(describeRun(program) + " did not finish within " + std::to_string(timeout.count()) + " ms");
    }
  }
  // Checked before outcomeOrThrow, which would otherwise report the killed child as a crash.
  if (tooMuch) throw std::runtime_error(describeRun(program) + " wrote more output than expected");
  co_return outcomeOrThrow(*process, program);
}

ChildOutcome runChildBlocking(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout) {
  QProcess process;
  startOrThrow(process, program, arguments);
  // The timeout becomes int milliseconds; the 60 s used for systemctl gives 60000.
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    process.kill();
    process.waitForFinished(2'000);
    throw std::runtime_error(describeRun(program) + " did not finish in time");
  }
  return outcomeOrThrow(process, program);
}
