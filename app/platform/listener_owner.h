#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

// Who answers on the background service's port. The pairing secret (and, with a connect, the
// device's private key) goes only to a socket that the service owns: the machine's service (root
// on Linux, LocalSystem on Windows) or a copy that runs as this program's own user, which could
// read the secret from the settings store anyway. Any other account may have taken the port
// while the service was down, or listen on an address of the loopback interface that the
// service leaves free.
namespace listener_owner {

// The account that owns a listening socket.
enum class Owner {
  service,   // root / LocalSystem
  thisUser,  // the account this program runs as
  other,     // anyone else, or an account that cannot be told
};

// One listening TCP socket of this machine (of this network namespace, on Linux).
struct Listener {
  QHostAddress address;  // bound to; 0.0.0.0 and :: take every address of their family
  quint16 port = 0;
  Owner owner = Owner::other;
  QString ownerName;  // for messages: "uid 65534", "process 1234"
};

// The sockets listening on `port`, from the system's table (platform/linux, platform/win/qt).
// Throws std::runtime_error when the table cannot be read.
QList<Listener> listenersOnPort(quint16 port);

// Why a connection to `port` on any of `targets` could reach a program other than the service:
// no socket listens there, or one that would take the connection belongs to another account.
// None when every socket that could take it is the service's or this user's.
std::optional<QString> refusal(const QList<QHostAddress>& targets, quint16 port, const QList<Listener>& listeners);

// The same against the system's table now; a table that cannot be read is a refusal too.
std::optional<QString> refusal(const QList<QHostAddress>& targets, quint16 port);

}  // namespace listener_owner
