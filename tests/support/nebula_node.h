#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real Nebula node (a lighthouse) listening on a free UDP port of a loopback address, with its
// own CA and certificate made by nebula-cert and the tun device disabled, so that no privileges
// are needed. It answers the reachability probe as any node does. Stopped with the object.
class NebulaNode {
 public:
  explicit NebulaNode(const QString& address = QStringLiteral("127.0.0.1"));
  ~NebulaNode();
  NebulaNode(const NebulaNode&) = delete;
  NebulaNode& operator=(const NebulaNode&) = delete;

  QString address() const { return address_; }
  quint16 port() const { return port_; }
  QString destination() const;
  // The folder with the mesh's CA (ca.crt, ca.key), to sign certificates of further nodes.
  QString certificateDirectory() const { return dir_.path(); }
  // The node's mesh address.
  static QString meshAddress() { return QStringLiteral("10.42.0.1"); }
  // Everything the node printed so far.
  QByteArray output();

 private:
  void makeCertificates();
  bool start(quint16 port);
  void stop();

  QTemporaryDir dir_;
  QString address_;
  quint16 port_ = 0;
  QProcess process_;
  QByteArray output_;
};
