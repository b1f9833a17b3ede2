/*
 * Gives the service an SSH path to Nebula's debug console on loopback. prepareKeys makes an
 * ed25519 host key pair and client key pair in the directory. prepareForTunnel picks a loopback
 * port and pins the host public key to that port in known_hosts. sshdSection hands Nebula that
 * port, the host private key and the client public key. run then calls the OpenSSH client with the
 * client key and that known_hosts file. The calls must come in that order for each tunnel: run
 * refuses while port_ is still 0, and sshdSection writes whatever port_ holds.
 */
#include "tunnel/debug_console.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <stdexcept>

#include "state/private_files.h"
#include "process/child_run.h"
#include "process/trusted_program.h"

DebugConsole::DebugConsole(QString directory, Programs programs, std::chrono::milliseconds commandTimeout)
    : directory_(std::move(directory)), programs_(std::move(programs)), commandTimeout_(commandTimeout) {}

QString DebugConsole::path(const char* name) const {
  return QDir(directory_).filePath(QString::fromLatin1(name));
}

void DebugConsole::prepareKeys() {
  private_files::ensureDirectory(directory_);
  for (const char* name : {"host_key", "client_key"}) {
    // A pair is kept only when both halves exist. Otherwise both are removed, so ssh-keygen finds
    // no file to ask about overwriting and never pairs a new half with an old one.
    if (QFile::exists(path(name)) && QFile::exists(path(name) + QStringLiteral(".pub"))) continue;
    QFile::remove(path(name));
    QFile::remove(path(name) + QStringLiteral(".pub"));
    // An empty string after -N makes a key with no passphrase, which the batch-mode client in run
    // needs. The call is limited to 20 seconds.
    const ChildOutcome made = runChildBlocking(
        trusted_program::locate(programs_.sshKeygen),
        {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
         QStringLiteral("-C"), QStringLiteral("tessarine-debug-console"), QStringLiteral("-f"), path(name)},
        std::chrono::seconds(20));
    // A failure stops the loop. A pair already made for the first name stays on disk and is kept
    // on the next call.
    if (made.exitCode != 0) {
      throw std::runtime_error("ssh-keygen failed: " + made.standardError.trimmed().toStdString());
    }
  }
}

void DebugConsole::prepareForTunnel() {
  // Nebula binds the port itself; a port free a moment ago is taken again only by a race.
  QTcpServer probe;
  // Port 0 lets the system choose a free port, which serverPort reports. The probe is closed right
  // away so that Nebula can bind the port.
  if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
    throw std::runtime_error("no free loopback port for the debug console");
  }
  port_ = probe.serverPort();
  probe.close();
  const std::optional<QByteArray> hostKey = private_files::read(path("host_key.pub"));
  if (!hostKey) throw std::runtime_error("the debug console's host key is missing");
  const QList<QByteArray> parts = hostKey->trimmed().split(' ');
  if (parts.size() < 2) throw std::runtime_error("the debug console's host key is unreadable");
  private_files::write(path("known_hosts"),
                       "[127.0.0.1]:" + QByteArray::number(port_) + ' ' + parts[0] + ' ' + parts[1] + '\n');
}

nlohmann::ordered_json DebugConsole::sshdSection(InheritedFiles& files) const {
  // The client's public key becomes the one authorized key for kUser. The private host key goes to
  // Nebula through files.add, whose returned path is what the section names. Either file missing
  // throws before anything is added.
  const std::optional<QByteArray> clientKey = private_files::read(path("client_key.pub"));
  if (!clientKey) throw std::runtime_error("the debug console's client key is missing");
  const std::optional<QByteArray> hostKey = private_files::read(path("host_key"));
  if (!hostKey) throw std::runtime_error("the debug console's host key is missing");
  nlohmann::ordered_json section;
  section["enabled"] = true;
  // Uses port_ from the last prepareForTunnel, so the listener matches the known_hosts entry
  // written there.
  section["listen"] = "127.0.0.1:" + std::to_string(port_);
  section["host_key"] = files.add("nebula-console-host-key", *hostKey).toStdString();
  section["authorized_users"] = nlohmann::ordered_json::array(
      {{{"user", kUser}, {"keys", nlohmann::ordered_json::array({clientKey->trimmed().toStdString()})}}});
  return section;
}

QCoro::Task<QByteArray> DebugConsole::run(QStringList command) const {
  // Port 0 means prepareForTunnel has not run, so there would be no known_hosts entry to check
  // against.
  if (port_ == 0) throw std::runtime_error("the debug console is not enabled");
  // No user or system ssh configuration takes part: only these options, this key, this host.
  QStringList arguments{QStringLiteral("-F"), QStringLiteral("/dev/null"),
                        QStringLiteral("-i"), path("client_key"),
                        QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
                        QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"),
                        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + path("known_hosts"),
                        QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=5"),
                        QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                        QStringLiteral("-p"), QString::number(port_),
                        QStringLiteral("%1@127.0.0.1").arg(QLatin1String(kUser))};
  // The command words follow the destination, so ssh sends them to the console as the remote
  // command.
  arguments += command;
  const ChildOutcome outcome = co_await runChild(trusted_program::locate(programs_.ssh), arguments, commandTimeout_);
  // A nonzero exit here means ssh itself failed (connection, key check, authentication, timeout).
  // Its stderr is kept for the message.
  if (outcome.exitCode != 0) {
    throw std::runtime_error("the debug console did not answer: " + outcome.standardError.trimmed().toStdString());
  }
  co_return outcome.standardOutput;
}
