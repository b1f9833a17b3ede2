#pragma once

#include <QStringList>

// The service program's command line:
//   version                   print the version number
//   install --secret-stdin    install (or install anew) and start the service, paired with the
//                             secret that standard input holds (its first line)
//   update --secret-stdin     the same, replacing a running older service
//   uninstall                 stop the service and remove it with its state
//   run [--state-dir D] [--port P] [--nebula PROGRAM]
//                             the service itself, in the foreground (what install starts)
// Gives the exit code.
int runCommandLine(const QStringList& arguments);
