#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The outcome of running a program to its end.
struct ProcessResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs a program built beside the tests with the arguments, standard input
// and extra environment, and waits for it (at most 60 s).
ProcessResult runBuiltProgram(const QString& name, const QStringList& args, const QByteArray& input = {},
                              const QProcessEnvironment& extraEnvironment = {});
