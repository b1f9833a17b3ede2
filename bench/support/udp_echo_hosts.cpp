/*
 * Opens one nonblocking UDP socket per host, each on a loopback port the system picks. A separate
 * thread then answers datagrams on every socket except those of the first `silent` hosts. It polls
 * those sockets together with an eventfd. The destructor writes to the eventfd so that the thread
 * returns, joins the thread, and only then closes the descriptors it was polling.
 */
#include "support/udp_echo_hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int boundLoopbackSocket(quint16* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the system choose a free port, and getsockname reads it back into
  // address in network order, hence the ntohs below.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a UDP host on loopback");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

UdpEchoHosts::UdpEchoHosts(int hosts, int silent) : silent_(silent) {
  for (int i = 0; i < hosts; ++i) {
    quint16 port = 0;
    sockets_.push_back(boundLoopbackSocket(&port));
    ports_.push_back(port);
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { answer(); });
}

UdpEchoHosts::~UdpEchoHosts() {
  const uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) != sizeof one) std::terminate();
  thread_.join();
  ::close(wake_);
  for (const int fd : sockets_) ::close(fd);
}

void UdpEchoHosts::answer() {
  std::vector<pollfd> polled{{wake_, POLLIN, 0}};
  // The sockets of silent hosts are never polled, so datagrams sent to them are never read or
  // answered.
  for (size_t i = static_cast<size_t>(silent_); i < sockets_.size(); ++i) polled.push_back({sockets_[i], POLLIN, 0});
  char datagram[1500];
  const char reply[16] = {0x12};
  while (::poll(polled.data(), polled.size(), -1) >= 0) {
    // Entry 0 is the eventfd, and any event on it ends the thread.
    if (polled[0].revents != 0) return;
    for (size_t i = 1; i < polled.size(); ++i) {
      if ((polled[i].revents & POLLIN) == 0) continue;
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      // Because the sockets are nonblocking, this loop drains every queued datagram and stops when
      // recvfrom fails on an empty queue. length is reset after each reply because recvfrom
      // overwrites it.
      while (::recvfrom(polled[i].fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length) >= 0) {
        ::sendto(polled[i].fd, reply, sizeof reply, 0, reinterpret_cast<const sockaddr*>(&from), length);
        length = sizeof from;
      }
    }
  }
}
