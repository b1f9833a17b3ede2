#pragma once

#include <QString>
#include <QStringList>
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

// Starts an executable directly (no command shell), with the program's own environment and
// working folder, each argument passed as a separate item, and waits for it to exit.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Throws ProcessStartError when the program cannot be started.
  virtual QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments) = 0;
};
