#pragma once

#include <QByteArray>
#include <optional>
#include <sys/types.h>

// Who is on the other end of a loopback TCP connection: the user owning the client's socket, as
// the kernel's socket table tells it (the same answer `ss -e` gives). Connections of one user
// share the server's room; another user cannot take it from them.
namespace peer_owner {

// The owner's user id of the client socket connected to this accepted descriptor; none when the
// kernel cannot tell (not a TCP socket, the client already gone).
std::optional<uid_t> ownerOf(int acceptedDescriptor);

// A key that tells peers apart: "uid:N", or the peer's address when the owner is unknown.
QByteArray peerKey(int acceptedDescriptor);

}  // namespace peer_owner
