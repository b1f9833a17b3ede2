#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

// Starts the service program as a background process that owes nothing to whoever installed it:
// a session of its own, working folder /, standard input from /dev/null, standard output and
// error appended to its log, no other descriptor, and a small fixed environment instead of the
// installer's (whose PATH, LD_* or locale must not reach a root service).
namespace daemon_launch {

// The environment the service runs with.
QStringList environment();

// Starts program with the arguments; gives its process id. The caller reaps it if it ends early.
// Throws std::runtime_error.
pid_t start(const QString& program, const QStringList& arguments, const QString& logPath);

}  // namespace daemon_launch
