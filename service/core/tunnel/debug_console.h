#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "process/inherited_files.h"

// Nebula's SSH debug console, which the service turns on for its own use: listening on
// 127.0.0.1 only, with a host key and a client key pair that the service makes and keeps in its
// own folder (owner-only), and a known-hosts file so that the client checks the host key. The
// service asks it for the host map (the tunnel table) through the OpenSSH client.
class DebugConsole {
 public:
  // Bare names are looked up in the system's program folders only, never through PATH.
  struct Programs {
    QString ssh = QStringLiteral("ssh");
    QString sshKeygen = QStringLiteral("ssh-keygen");
  };
  static constexpr const char* kUser = "tessarine";

  DebugConsole(QString directory, Programs programs, std::chrono::milliseconds commandTimeout);

  // Makes the key pairs when they are missing. Throws std::runtime_error (no ssh-keygen, ...).
  void prepareKeys();
  // Picks a free loopback port for the next tunnel and writes the known-hosts entry for it.
  // Throws std::runtime_error.
  void prepareForTunnel();

  // The `sshd` section of the tunnel's configuration. Nebula reads the host key from the
  // in-memory file added to `files` (it may not open the service's folder). Throws
  // std::runtime_error.
  nlohmann::ordered_json sshdSection(InheritedFiles& files) const;

  // Runs one console command (arguments as separate words) and gives what it printed. The
  // console's exit status is always 0, so callers check the text. Throws std::runtime_error.
  QCoro::Task<QByteArray> run(QStringList command) const;

  quint16 port() const { return port_; }

 private:
  QString path(const char* name) const;

  QString directory_;
  Programs programs_;
  std::chrono::milliseconds commandTimeout_;
  quint16 port_ = 0;
};
