/*
 * Finds which local user owns the client end of an accepted loopback TCP connection by asking the
 * kernel's sock_diag netlink interface for the one socket matching its addresses and ports.
 * describeClientSocket mirrors our endpoints, since the client's source is our peer; ownerOf sends
 * one request and reads one reply; peerKey falls back to the peer's address when no owner comes
 * back.
 */
#include "http/peer_owner.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peer_owner {

namespace {

// Fills the 4-tuple of the client's socket: its source is our peer, its destination is us.
bool describeClientSocket(int descriptor, inet_diag_req_v2& request) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t localLength = sizeof(local);
  socklen_t peerLength = sizeof(peer);
  // Both ends must be of one family for the request to describe a single socket.
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.ss_family != peer.ss_family) {
    return false;
  }
  request.sdiag_family = static_cast<__u8>(local.ss_family);
  if (local.ss_family == AF_INET) {
    const auto& us = reinterpret_cast<const sockaddr_in&>(local);
    const auto& them = reinterpret_cast<const sockaddr_in&>(peer);
    // Ports and addresses are copied in network byte order, as the diag socket id holds them.
    request.id.idiag_sport = them.sin_port;
    request.id.idiag_dport = us.sin_port;
    // An IPv4 address fills only the first four bytes of the array; the rest stay zero from the
    // value-initialized query.
    std::memcpy(request.id.idiag_src, &them.sin_addr, sizeof(them.sin_addr));
    std::memcpy(request.id.idiag_dst, &us.sin_addr, sizeof(us.sin_addr));
    return true;
  }
  if (local.ss_family == AF_INET6) {
    const auto& us = reinterpret_cast<const sockaddr_in6&>(local);
    const auto& them = reinterpret_cast<const sockaddr_in6&>(peer);
    request.id.idiag_sport = them.sin6_port;
    request.id.idiag_dport = us.sin6_port;
    std::memcpy(request.id.idiag_src, &them.sin6_addr, sizeof(them.sin6_addr));
    std::memcpy(request.id.idiag_dst, &us.sin6_addr, sizeof(us.sin6_addr));
    return true;
  }
  // Families other than IPv4 and IPv6 give no request.
  return false;
}

}  // namespace

std::optional<uid_t> ownerOf(int acceptedDescriptor) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  if (!describeClientSocket(acceptedDescriptor, query.request)) return std::nullopt;
  query.header.nlmsg_len = sizeof(query);
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, found by its 4-tuple: no table dump
  query.request.sdiag_protocol = IPPROTO_TCP;
  // Every TCP state is accepted, so the match rests on the addresses and ports alone.
  query.request.idiag_states = ~0u;
  // No cookie is known, so the kernel matches by the addresses and ports.
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int channel = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (channel < 0) return std::nullopt;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<uid_t> owner;
  // The kernel answers within the send, so the receive never waits.
  if (::sendto(channel, &query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
      static_cast<ssize_t>(sizeof(query))) {
    alignas(nlmsghdr) char reply[4096];
    // Without waiting: when nothing arrived, length is -1 and the owner stays empty.
    const ssize_t length = ::recv(channel, reply, sizeof(reply), MSG_DONTWAIT);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    // An error reply has another message type and yields no owner.
    if (length > 0 && NLMSG_OK(header, static_cast<unsigned>(length)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
    }
  }
  ::close(channel);
  return owner;
}

QByteArray peerKey(int acceptedDescriptor) {
  // A socket owned by uid 1000 gives "uid:1000", so all its connections share one entry.
  if (const std::optional<uid_t> owner = ownerOf(acceptedDescriptor)) return "uid:" + QByteArray::number(*owner);
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  char text[INET6_ADDRSTRLEN] = {};
  if (::getpeername(acceptedDescriptor, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    // Any family other than IPv6 is read as IPv4.
    const void* address = peer.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(peer).sin6_addr)
                                                     : static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(peer).sin_addr);
    ::inet_ntop(peer.ss_family, address, text, sizeof(text));
  }
  return "address:" + QByteArray(text);
}

}  // namespace peer_owner
