#pragma once

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include "install/install_layout.h"

// The install and update commands: store the secret, stop a running service, put this program
// in place, start it and wait until it serves. Results go to out, failures to err (which the app
// shows); the return value is the exit code.
class Installer {
 public:
  // runningProgram: the path of this program. What is installed is the running image itself
  // (/proc/self/exe), never a file looked up again by that path.
  Installer(InstallLayout layout, QString runningProgram, QTextStream& out, QTextStream& err);

  // install and update do the same: whatever runs is replaced by this program, paired with the
  // secret.
  int install(const QByteArray& secret);
  // Stops the service and removes its program, unit and the files of its state.
  int uninstall();

  // The systemd unit that runs the installed program.
  static QString systemdUnit(const InstallLayout& layout);

 private:
  void stopRunning();
  void stopRecordedProcess();
  void putProgramInPlace();
  static void requireRootOnly(const QString& what, const QString& path);
  qint64 startBackgroundProcess();
  void startSystemdUnit();
  void waitUntilServing(qint64 expectedPid);
  QString logTail() const;

  InstallLayout layout_;
  QString runningProgram_;
  QTextStream& out_;
  QTextStream& err_;
};
