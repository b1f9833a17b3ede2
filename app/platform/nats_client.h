#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// What the client says in its CONNECT. Authentication is by user name and password only.
struct NatsConnectOptions {
  QString user;
  QString password;
  bool verbose = false;
  bool headers = true;
  int protocol = 1;
  // TCP connection, the server's greeting, an optional TLS upgrade and the answer to the first
  // PING must all happen within this time. There is one attempt and no reconnect.
  std::chrono::milliseconds connectTimeout{4000};
};

// A failure of the NATS client: connection, time-out, server error, protocol error.
class NatsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A NATS client that makes request/reply exchanges over one connection. Every operation throws
// NatsError. The client must outlive any operation that awaits it; close() ends the connection
// at once and may be called at any time, also more than once.
class NatsClient {
 public:
  virtual ~NatsClient() = default;

  // Accepts the server's certificate without checking it (TLS is used only when the server's
  // greeting requires it). Off by default; set before connect().
  virtual void setAcceptAnyCertificate(bool accept) = 0;
  // Connects to "nats://host:port" (IPv6 hosts in square brackets; port 4222 when absent).
  virtual QCoro::Task<void> connect(QString serverUrl, NatsConnectOptions options) = 0;
  // Publishes payload on subject with a fresh reply inbox and gives the first reply's payload.
  // A reply with status 503 means that nobody listens on the subject.
  virtual QCoro::Task<QByteArray> request(QString subject, QByteArray payload, std::chrono::milliseconds timeout) = 0;
  virtual void close() = 0;
};

using NatsClientFactory = std::function<std::unique_ptr<NatsClient>()>;
