#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QList>
#include <QAbstractSocket>
#include <exception>
#include <functional>
#include <map>

#include "async/event.h"
#include "platform/nats_client.h"
#include "platform/nats_protocol_reader.h"

class QSslSocket;

// The NATS client on Qt's event loop: one QSslSocket (plain TCP unless the server's greeting
// requires TLS), one deadline timer, no threads. Everything is driven by the socket's signals,
// so a server that stalls costs nothing until the deadline ends the wait.
class QtNatsClient final : public QObject, public NatsClient {
  Q_OBJECT

 public:
  // Limits on what the server may send: a control line (INFO can be long) and one message.
  static constexpr qsizetype kMaxControlLine = nats_protocol::kMaxControlLine;
  static constexpr qsizetype kMaxMessageBytes = nats_protocol::kMaxMessageBytes;

  QtNatsClient();
  // Closes the connection. Never destroy the client while one of its operations is awaited.
  ~QtNatsClient() override;

  void setAcceptAnyCertificate(bool accept) override;
  QCoro::Task<void> connect(QString serverUrl, NatsConnectOptions options) override;
  QCoro::Task<QByteArray> request(QString subject, QByteArray payload, std::chrono::milliseconds timeout) override;
  void close() override;

  // For the side that answers requests (test peers, benchmarks). The handler runs for every
  // message on subject until the connection ends; it may publish but must not destroy the client.
  using MessageHandler = std::function<void(const NatsMessage&)>;
  void subscribe(const QString& subject, MessageHandler handler);
  void publish(const QString& subject, const QString& replyTo, const QByteArray& payload);
  // Returns once the server has processed everything sent before (its PONG to a PING).
  QCoro::Task<void> flush(std::chrono::milliseconds timeout);

  bool isConnected() const { return phase_ == Phase::Open; }
  // Whether the server's greeting required TLS and the connection was upgraded.
  bool isEncrypted() const { return encrypted_; }

 private:
  enum class Phase { Idle, Connecting, AwaitingInfo, Handshaking, AwaitingPong, Open, Closed };
  enum class Operation { None, Connect, Flush, Request };

  void onConnected();
  void onReadyRead();
  void onEncrypted();
  void onSslErrors(const QList<QSslError>& errors);
  void onSocketError(QAbstractSocket::SocketError error);
  void onDisconnected();
  void onDeadline();

  // Handles the complete protocol lines and messages read so far; the reader keeps a partial one.
  void processBuffer();
  // One control line; false when it ended the connection.
  bool handleControlLine(const nats_protocol::ControlLine& line);
  void handleInfo(const QByteArray& json);
  void sendConnect();
  void deliver(const nats_protocol::Delivery& delivery);

  void beginOperation(Operation operation, std::chrono::milliseconds timeout, const QString& timeoutText);
  void finishOperation();
  void failOperation(const QString& message);
  // Ends the connection for good and fails the operation in progress with message.
  void failConnection(const QString& message);
  void abortSocket();
  void ensureOpen() const;
  void send(const QByteArray& bytes);
  QString serverText() const;

  Phase phase_ = Phase::Idle;
  bool acceptAnyCertificate_ = false;
  bool encrypted_ = false;
  NatsConnectOptions options_;
  QString host_;
  quint16 port_ = 4222;
  QSslSocket* socket_ = nullptr;
  QTimer deadline_;
  nats_protocol::ProtocolReader reader_;
  QString lastError_;

  Operation operation_ = Operation::None;
  QString timeoutText_;
  async::Event done_;
  std::exception_ptr operationError_;
  QByteArray requestSid_;
  QString requestSubject_;
  QByteArray reply_;

  quint64 nextSid_ = 1;
  std::map<QByteArray, MessageHandler> handlers_;
};
