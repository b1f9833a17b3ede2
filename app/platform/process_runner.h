#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// What a finished child process left behind. Output is decoded in the system's code page.
struct ProcessOutcome {
  int exitCode = 0;  // -1 when the process crashed
  QString standardOutput;
  QString standardError;
};

// A child process that could not be started at all (missing file, no execute permission).
class ProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A child process that ran past its time limit; it has been killed.
class ProcessTimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts an executable directly (no command shell), with the program's own environment and
// working folder, each argument passed as a separate item, and waits for it to exit.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Throws ProcessStartError when the program cannot be started, and ProcessTimeoutError when it
  // is still running once timeLimit has passed. Without a limit it may run as long as it needs.
  // standardInput is what the program reads on its standard input before its end; without it the
  // program reads an empty input. (Unlike the arguments, the input is not shown to other users
  // of the machine: a secret goes there.)
  QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments,
                                  std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                                  QByteArray standardInput = {}) {
    return execute(std::move(program), std::move(arguments), timeLimit, std::move(standardInput));
  }

 protected:
  // What an implementation provides: run() with every argument given.
  virtual QCoro::Task<ProcessOutcome> execute(QString program, QStringList arguments,
                                              std::optional<std::chrono::milliseconds> timeLimit,
                                              QByteArray standardInput) = 0;
};
