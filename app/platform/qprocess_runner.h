#pragma once

#include "platform/process_runner.h"

// The process runner on top of QProcess.
class QProcessRunner final : public ProcessRunner {
 public:
  QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments) override;
};
