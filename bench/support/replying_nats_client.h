#pragma once

#include <QByteArray>
#include <utility>

#include "platform/nats_client.h"

// The lighthouse's answer without a network: the reply is handed over as soon as it is asked for.
class ReplyingNatsClient final : public NatsClient {
 public:
  explicit ReplyingNatsClient(QByteArray reply) : reply_(std::move(reply)) {}
  void setAcceptAnyCertificate(bool) override {}
  QCoro::Task<void> connect(QString, NatsConnectOptions) override { co_return; }
  QCoro::Task<QByteArray> request(QString, QByteArray, std::chrono::milliseconds) override { co_return reply_; }
  void close() override {}

 private:
  QByteArray reply_;
};
