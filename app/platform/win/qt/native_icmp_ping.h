#pragma once

#include <QObject>
#include <deque>
#include <memory>
#include <mutex>

#include "async/event.h"
#include "platform/ping.h"
#include "platform/win/icmp_echo.h"

// ICMP checks on Windows through the system's ICMP API (orlimo::win::BackgroundPing), which runs
// the requests on a thread of its own; its items reach the event loop through an inbox.
class NativeIcmpPing final : public IcmpPing {
 public:
  // host as ping_host::commandHost gives it.
  NativeIcmpPing(QString host, PingSettings settings);
  ~NativeIcmpPing() override;

  QCoro::Task<std::optional<PingItem>> next() override;
  void stop() override;

  // What the ping thread hands over; shared, since the thread may outlive this check by one request.
  struct Inbox {
    std::mutex mutex;
    std::deque<orlimo::win::EchoItem> items;
    bool finished = false;
    QObject* receiver = nullptr;  // cleared under the mutex when the check goes away
  };

 private:
  void start();
  void release();

  QString host_;
  PingSettings settings_;
  QObject receiver_;  // lives on the event loop's thread; the ping thread posts to it
  async::Event progress_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::unique_ptr<orlimo::win::BackgroundPing> ping_;
  bool stopped_ = false;
};

class NativeIcmpPingFactory final : public IcmpPingFactory {
 public:
  std::unique_ptr<IcmpPing> create(const QString& host, const PingSettings& settings) override;
};
