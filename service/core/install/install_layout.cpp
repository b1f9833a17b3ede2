/*
 * Builds the install layout from the effective user and the environment, then derives the program,
 * log, pid and unit paths from it. fromEnvironment picks root or per-user folders, lets the
 * TESSARINE_* overrides replace them, checks the port, and only then decides on systemd, because
 * an override rules it out. The path getters only join fixed names onto the chosen folders, so
 * they follow whatever fromEnvironment set.
 */
#include "install/install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>
#include <stdexcept>
#include <unistd.h>

QString InstallLayout::programPath() const {
  return QDir(programDirectory).filePath(QString::fromLatin1(kProgramName));
}

QString InstallLayout::logPath() const {
  return QDir(stateDirectory).filePath(QStringLiteral("log.txt"));
}

QString InstallLayout::pidPath() const {
  return QDir(stateDirectory).filePath(QStringLiteral("service.pid"));
}

QString InstallLayout::unitPath() const {
  // The unit path is fixed and ignores both folders: it always gives
  // /etc/systemd/system/TessarineService.service.
  return QStringLiteral("/etc/systemd/system/%1.service").arg(QLatin1String(kUnitName));
}

InstallLayout InstallLayout::fromEnvironment() {
  InstallLayout layout;
  layout.asRoot = ::geteuid() == 0;
  const QString home = QDir::homePath();
  if (layout.asRoot) {
    layout.programDirectory = QStringLiteral("/usr/local/libexec/tessarine");
    layout.stateDirectory = QStringLiteral("/var/orlimo-vpn");
  } else {
    layout.programDirectory = QDir(home).filePath(QStringLiteral(".local/lib/tessarine"));
    const QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or empty XDG_STATE_HOME falls back to ~/.local/state; with home /home/a that gives
    // /home/a/.local/state/tessarine.
    layout.stateDirectory = QDir(stateHome.isEmpty() ? QDir(home).filePath(QStringLiteral(".local/state")) : stateHome)
                                .filePath(QStringLiteral("tessarine"));
  }
  const QString programOverride = qEnvironmentVariable("TESSARINE_PROGRAM_DIR");
  const QString stateOverride = qEnvironmentVariable("TESSARINE_STATE_DIR");
  // A relative override is made absolute against the working directory at this moment.
  if (!programOverride.isEmpty()) layout.programDirectory = QFileInfo(programOverride).absoluteFilePath();
  if (!stateOverride.isEmpty()) layout.stateDirectory = QFileInfo(stateOverride).absoluteFilePath();
  const QString port = qEnvironmentVariable("TESSARINE_PORT");
  if (!port.isEmpty()) {
    bool ok = false;
    const uint value = port.toUInt(&ok);
    // toUInt fails on signs and non-digits; "0" and "70000" parse but are out of range; "443"
    // gives 443.
    if (!ok || value == 0 || value > 65535) throw std::invalid_argument("TESSARINE_PORT is not a port number: " + port.toStdString());
    layout.port = static_cast<quint16>(value);
  }
  // Any folder override keeps the layout to a background process, and systemd counts as running
  // only when /run/systemd/system is a folder.
  layout.useSystemd = layout.asRoot && programOverride.isEmpty() && stateOverride.isEmpty() &&
                      QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
  return layout;
}
