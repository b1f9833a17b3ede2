#pragma once

#include <QString>

// Where an installed service lives. Run as root: the program in /usr/local/libexec/tessarine, the
// state (secret, settings, the service's log.txt) in /var/orlimo-vpn, and a systemd unit when
// systemd runs the machine. Otherwise, for the current user: ~/.local/lib/tessarine and
// $XDG_STATE_HOME/tessarine, as a background process. TESSARINE_PROGRAM_DIR, TESSARINE_STATE_DIR
// and TESSARINE_PORT move it (for a second, private copy; such a copy never gets a systemd unit).
struct InstallLayout {
  QString programDirectory;
  QString stateDirectory;
  quint16 port = 27475;
  bool asRoot = false;
  bool useSystemd = false;

  static constexpr const char* kUnitName = "TessarineService";
  static constexpr const char* kProgramName = "tessarine-service";

  QString programPath() const;
  QString logPath() const;
  QString pidPath() const;
  QString unitPath() const;

  // The layout for this process's user and environment. Throws std::invalid_argument for a
  // TESSARINE_PORT that is not a port number.
  static InstallLayout fromEnvironment();
};
