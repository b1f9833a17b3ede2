// The listening sockets from the system's TCP tables, each owned by the account its process runs
// as: the machine's service runs as LocalSystem.
#include "platform/listener_owner.h"
#include "platform/win/tcp_listener_table.h"

namespace listener_owner {

namespace {

Owner ownerOf(orlimo::win::ProcessAccount account) {
  switch (account) {
    case orlimo::win::ProcessAccount::localSystem:
      return Owner::service;
    case orlimo::win::ProcessAccount::currentUser:
      return Owner::thisUser;
    case orlimo::win::ProcessAccount::other:
      break;
  }
  return Owner::other;
}

QHostAddress addressOf(const orlimo::win::TcpListenerRow& row) {
  if (row.ipv6) return QHostAddress(row.address.data());
  const quint32 hostOrder = (quint32(row.address[0]) << 24) | (quint32(row.address[1]) << 16) |
                            (quint32(row.address[2]) << 8) | quint32(row.address[3]);
  return QHostAddress(hostOrder);
}

}  // namespace

QList<Listener> listenersOnPort(quint16 port) {
  QList<Listener> found;
  const bool ownersNamed = orlimo::win::TableNamesOwners();
  for (const orlimo::win::TcpListenerRow& row : orlimo::win::TcpListenersOnPort(port)) {
    // Under wine no row names its process, and the check cannot be made: the listeners count as
    // this user's, as every Windows process under wine is (the service itself cannot run there).
    // On Windows a row without its process is nobody's to trust.
    const Owner owner = !ownersNamed && row.processId == 0 ? Owner::thisUser
                                                            : ownerOf(orlimo::win::AccountOfProcess(row.processId));
    found.append({addressOf(row), port, owner, QStringLiteral("process %1").arg(row.processId)});
  }
  return found;
}

}  // namespace listener_owner
