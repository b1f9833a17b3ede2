/*
 * Declares the QProcess-backed ProcessRunner; its execute() starts the program, waits without
 * threads, and returns the exit code and decoded output.
 */
#pragma once

#include "platform/process_runner.h"

// The process runner on top of QProcess.
class QProcessRunner final : public ProcessRunner {
 protected:
  QCoro::Task<ProcessOutcome> execute(QString program, QStringList arguments,
                                      std::optional<std::chrono::milliseconds> timeLimit,
                                      QByteArray standardInput) override;
};
