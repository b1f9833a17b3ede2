// The listening sockets with their owners (the uid that made each), as the kernel tells every
// user: asked over netlink (sock_diag), which walks only the listening sockets, or else read
// from /proc/net/tcp and /proc/net/tcp6, whose reading walks every socket's hash bucket (most of
// an idle app's time when it was asked at every status poll).
#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/listener_owner.h"

namespace listener_owner {

namespace {

constexpr const char* kListenState = "0A";

// "0100007F" (IPv4) or 32 hex digits (IPv6): 32-bit words in network order, each printed as the
// number it is in this machine's byte order.
std::optional<QHostAddress> parseAddress(const QByteArray& hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  quint8 bytes[16];
  for (qsizetype word = 0; word < hex.size() / 8; ++word) {
    bool ok = false;
    const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  if (hex.size() == 8) {
    quint32 networkOrder = 0;
    std::memcpy(&networkOrder, bytes, 4);
    return QHostAddress(ntohl(networkOrder));
  }
  return QHostAddress(bytes);
}

Owner ownerOf(uint uid) {
  if (uid == 0) return Owner::service;
  if (uid == ::geteuid()) return Owner::thisUser;
  return Owner::other;
}

// One table's listeners on the port. A row: "sl local rem st tx:rx tr:when retrnsmt uid ...",
// addresses as HEX:PORT.
void readTable(const char* path, quint16 port, QList<Listener>& found) {
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) {
    // A kernel without IPv6 has no tcp6 table, and then no IPv6 listener either.
    if (!file.exists() && std::strcmp(path, "/proc/net/tcp6") == 0) return;
    throw std::runtime_error(std::string(path) + ": " + file.errorString().toStdString());
  }
  const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  // Read whole: the kernel's files have no size that could tell where they end.
  const QList<QByteArray> rows = file.readAll().split('\n');
  for (qsizetype row = 1; row < rows.size(); ++row) {  // row 0 is the heading
    const QList<QByteArray> fields = rows.at(row).simplified().split(' ');
    if (fields.size() < 8 || fields.at(3) != kListenState) continue;
    const QList<QByteArray> local = fields.at(1).split(':');
    if (local.size() != 2 || local.at(1) != portHex) continue;
    const std::optional<QHostAddress> address = parseAddress(local.at(0));
    bool uidOk = false;
    const uint uid = fields.at(7).toUInt(&uidOk);
    if (!address || !uidOk) throw std::runtime_error(std::string(path) + ": a row that cannot be read");
    found.append({*address, port, ownerOf(uid), QStringLiteral("uid %1").arg(uid)});
  }
}

// One family's listeners on the port, asked of the kernel; false when netlink cannot be used.
bool askKernel(int family, quint16 port, QList<Listener>& found) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct Request {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.body.sdiag_family = static_cast<__u8>(family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = 1U << TCP_LISTEN;
  request.body.id.idiag_sport = htons(port);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (::send(fd, &request, sizeof(request), 0) != static_cast<ssize_t>(sizeof(request))) {
    ::close(fd);
    return false;
  }
  QList<Listener> mine;
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    const ssize_t length = ::recv(fd, buffer, sizeof(buffer), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    int left = static_cast<int>(length);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE) {
        ::close(fd);
        found.append(mine);
        return true;
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        // No IPv6 in this kernel: no IPv6 listener either.
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        ::close(fd);
        if (family == AF_INET6 && error->error == -EAFNOSUPPORT) return true;
        return false;
      }
      const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      if (ntohs(socket->id.idiag_sport) != port) continue;
      const QHostAddress address = family == AF_INET
                                       ? QHostAddress(ntohl(socket->id.idiag_src[0]))
                                       : QHostAddress(reinterpret_cast<const quint8*>(socket->id.idiag_src));
      mine.append({address, port, ownerOf(socket->idiag_uid), QStringLiteral("uid %1").arg(socket->idiag_uid)});
    }
  }
  ::close(fd);
  return false;
}

}  // namespace

QList<Listener> listenersOnPort(quint16 port) {
  QList<Listener> found;
  if (askKernel(AF_INET, port, found) && askKernel(AF_INET6, port, found)) return found;
  found.clear();
  readTable("/proc/net/tcp", port, found);
  readTable("/proc/net/tcp6", port, found);
  return found;
}

}  // namespace listener_owner
