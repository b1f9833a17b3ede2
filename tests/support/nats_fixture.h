#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "platform/qt_nats_client.h"

// A real nats-server on a free loopback port, configured as a lighthouse's device-list service:
// device users that may only publish the request subject and subscribe to their inboxes, and a
// responder user that answers on the request subject. The TLS variant requires TLS of every
// client, with a self-signed certificate made by openssl.
class NatsServer {
 public:
  inline static const QString kDeviceUser = QStringLiteral("device-7");
  inline static const QString kDevicePassword = QStringLiteral("device-7-api-key");
  // A device whose password needs escaping in the CONNECT JSON.
  inline static const QString kQuotedUser = QStringLiteral("quoted-device");
  inline static const QString kQuotedPassword = QStringLiteral(R"(pa"ss\word)");
  inline static const QString kResponderUser = QStringLiteral("lighthouse");
  inline static const QString kResponderPassword = QStringLiteral("lighthouse-secret");

  enum class Transport { Plain, TlsRequired };

  // Starts the server on address and waits until it listens; error() tells why when it does not.
  explicit NatsServer(Transport transport = Transport::Plain, QHostAddress address = QHostAddress(QHostAddress::LocalHost));
  ~NatsServer();

  bool isRunning() const { return port_ != 0; }
  const QString& error() const { return error_; }
  quint16 port() const { return port_; }
  QString url() const { return QStringLiteral("nats://%1:%2").arg(address_.toString()).arg(port_); }

 private:
  QHostAddress address_;
  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

// Answers the device-list request as the lighthouse does, with reply; stays silent when reply
// is nullopt.
class DeviceListResponder {
 public:
  explicit DeviceListResponder(std::optional<QByteArray> reply) : reply_(std::move(reply)) {}
  // Connects as the responder user and subscribes; the subscription is in place on return.
  QCoro::Task<void> start(QString serverUrl);
  int requests() const { return requests_; }
  // What the next requests get.
  void setReply(std::optional<QByteArray> reply) { reply_ = std::move(reply); }

 private:
  QtNatsClient client_;
  std::optional<QByteArray> reply_;
  int requests_ = 0;
};

// A TCP peer on a free loopback port that plays a server by script: it sends greeting to each
// connection, then hands the script everything received on it so far after each read. It counts
// open connections, so tests can see that the client closes its own.
class ScriptedServer {
 public:
  using Script = std::function<void(QTcpSocket& connection, const QByteArray& received)>;

  explicit ScriptedServer(QByteArray greeting, Script script = {});
  ~ScriptedServer();

  quint16 port() const { return server_.serverPort(); }
  QString url() const { return QStringLiteral("nats://127.0.0.1:%1").arg(port()); }
  int accepted() const { return accepted_; }
  int open() const { return static_cast<int>(connections_.size()); }
  // Everything received on the most recent connection.
  QByteArray received() const { return lastReceived_; }
  // Runs the event loop until no connection is open or limit passes; true when none is open.
  bool waitUntilAllClosed(std::chrono::milliseconds limit);

 private:
  struct Connection {
    QTcpSocket* socket;
    QByteArray received;
  };

  QTcpServer server_;
  QByteArray greeting_;
  Script script_;
  std::vector<Connection> connections_;
  QByteArray lastReceived_;
  int accepted_ = 0;
};

// Runs the event loop until done() is true or limit passes; gives done().
bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
