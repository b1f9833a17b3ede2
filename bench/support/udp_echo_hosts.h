#pragma once

#include <QtGlobal>
#include <atomic>
#include <thread>
#include <vector>

// UDP hosts on loopback that answer every datagram with a 16-byte datagram, as a Nebula node
// answers the probe, or stay silent. They answer from a thread of their own with plain sockets,
// so that the program measured neither polls their sockets on its event loop nor shares its
// time with them, as with hosts elsewhere on the network.
class UdpEchoHosts {
 public:
  // The first `silent` hosts never answer.
  UdpEchoHosts(int hosts, int silent);
  ~UdpEchoHosts();
  UdpEchoHosts(const UdpEchoHosts&) = delete;
  UdpEchoHosts& operator=(const UdpEchoHosts&) = delete;

  const std::vector<quint16>& ports() const { return ports_; }

 private:
  void answer();

  std::vector<int> sockets_;
  std::vector<quint16> ports_;
  int silent_;
  int wake_ = -1;  // an eventfd that ends the answering thread
  std::thread thread_;
};
