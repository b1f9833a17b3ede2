#include "platform/qprocess_runner.h"

#include <QProcess>
#include <QStringDecoder>
#include <qcoro/qcorosignal.h>

namespace {

QString decodeSystem(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::System);
  return decoder.decode(bytes);
}

}  // namespace

QCoro::Task<ProcessOutcome> QProcessRunner::run(QString program, QStringList arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.start(QIODevice::ReadOnly);
  // QProcess reports the outcome of the start through its state: Starting turns into Running, or
  // into NotRunning when the start failed. (Awaiting waitForStarted would sit out its whole
  // time-out on a failed start.) Signals are delivered queued, so the state is checked afresh
  // after each wait.
  while (process.state() == QProcess::Starting) {
    co_await qCoro(&process, &QProcess::stateChanged);
  }
  if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
    throw ProcessStartError(QStringLiteral("Could not start %1: %2").arg(program, process.errorString()).toStdString());
  }
  while (process.state() != QProcess::NotRunning) {
    co_await qCoro(&process, &QProcess::stateChanged);
  }
  ProcessOutcome result;
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.standardOutput = decodeSystem(process.readAllStandardOutput());
  result.standardError = decodeSystem(process.readAllStandardError());
  co_return result;
}
