#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// A private desktop for tests of the tray and the notifications: an X server (Xvfb) on a free
// display, a D-Bus session bus of its own, a tray host (trayer) and a notification daemon
// (dunst). Nothing of the user's own desktop is touched.
class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();

  // Before the QApplication exists: starts the X server and the bus, and points DISPLAY,
  // DBUS_SESSION_BUS_ADDRESS and the Qt platform at them. False on failure (see error()).
  bool startDisplayAndBus();
  // Once the QApplication exists: starts the tray host and the notification daemon and waits
  // until both are there.
  bool startTrayAndNotifications();
  // Stops everything this object started, newest first.
  void stop();

  bool ready() const { return ready_; }
  const QString& error() const { return error_; }
  // Runs a tool in the session's environment; gives its standard output, or throws.
  QString run(const QString& program, const QStringList& arguments) const;

 private:
  QProcess& spawn(const QString& program, const QStringList& arguments, bool readOutput);
  bool fail(const QString& message);

  QTemporaryDir dir_;
  std::vector<std::unique_ptr<QProcess>> processes_;
  bool ready_ = false;
  QString error_;
};
