#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/process_runner.h"

// The shipped service binary as its command line answers, without a process: `version` prints
// the version, `install` and `update` exit with the configured code and error text. Records
// every run, with its standard input.
class FakeProcessRunner : public ProcessRunner {
 public:
  struct Run {
    QString program;
    QStringList arguments;
    QByteArray standardInput;
  };

  QCoro::Task<ProcessOutcome> execute(QString program, QStringList arguments, std::optional<std::chrono::milliseconds>,
                                      QByteArray standardInput) override {
    runs.push_back({program, arguments, standardInput});
    const QString command = arguments.value(0);
    ProcessOutcome outcome;
    if (command == QStringLiteral("version")) {
      outcome.standardOutput = version;
    } else if (command == QStringLiteral("install") || command == QStringLiteral("update")) {
      outcome.exitCode = installExitCode;
      outcome.standardError = installError;
    } else {
      outcome.exitCode = 2;
      outcome.standardError = QStringLiteral("unknown command ") + command;
    }
    co_return outcome;
  }

  // How many runs had this first argument.
  int count(const QString& command) const {
    int n = 0;
    for (const Run& run : runs) n += run.arguments.value(0) == command ? 1 : 0;
    return n;
  }

  QString version = QStringLiteral("12");
  int installExitCode = 0;
  QString installError;
  std::vector<Run> runs;
};
