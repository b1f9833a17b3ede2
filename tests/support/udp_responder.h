#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>
#include <memory>

// A UDP peer on a free loopback port that plays a static host: it answers every datagram with a
// 16-byte datagram as a Nebula node does, stays silent, or answers only from the n-th datagram
// on, at once or after a delay. It can also answer from another of "its" addresses (a second socket on another loopback
// address), as a node with several addresses may. Keeps every datagram it received.
class UdpResponder {
 public:
  struct Behaviour {
    int answerFrom = 1;  // the first datagram (1-based) that gets an answer; 0: never answer
    QHostAddress replyFrom;  // when set, answers from a socket bound to this address instead
    int replyDelayMs = 0;    // answers this long after the datagram came (a distant node)
  };

  static Behaviour answering() { return {}; }
  static Behaviour silent() { return {0, {}}; }
  static Behaviour answeringFrom(int nth) { return {nth, {}}; }
  static Behaviour answeringAfter(int delayMs) { return {1, {}, delayMs}; }

  explicit UdpResponder(Behaviour behaviour = answering(), const QHostAddress& address = QHostAddress::LocalHost);

  quint16 port() const { return socket_.localPort(); }
  QHostAddress address() const { return socket_.localAddress(); }
  // "address:port", as static_host_map writes a destination
  QString destination() const;

  int received() const { return static_cast<int>(datagrams_.size()); }
  const QList<QByteArray>& datagrams() const { return datagrams_; }

 private:
  void onReadyRead();

  Behaviour behaviour_;
  QUdpSocket socket_;
  std::unique_ptr<QUdpSocket> replySocket_;
  QList<QByteArray> datagrams_;
};
