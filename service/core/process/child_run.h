#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

// The outcome of a helper program run to its end.
struct ChildOutcome {
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
};

// Runs a helper program (no shell) and waits for its end without blocking the event loop.
// Throws std::runtime_error when it cannot be started, crashes, runs past the time limit or
// writes more than outputLimit bytes (it is killed then).
QCoro::Task<ChildOutcome> runChild(QString program, QStringList arguments, std::chrono::milliseconds timeout,
                                   qsizetype outputLimit = 8 * 1024 * 1024);

// The same, blocking: for the few quick runs at start-up (key generation).
ChildOutcome runChildBlocking(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout);
