/*
 * Turns the threaded BackgroundPing into a coroutine stream of PingItem values. start() launches
 * the ping with two callbacks that, on the ping thread, append items or set `finished` in the
 * shared Inbox under its mutex and queue a wake to receiver_. The wake sets progress_, which
 * resumes next() on the event loop's thread. next() drains the inbox in order and waits only when
 * it is empty. release() clears the inbox's receiver before handing the still-running thread to a
 * pool thread for deletion, so a late callback only stores into the inbox.
 */
#include "platform/win/qt/native_icmp_ping.h"

#include <QThreadPool>

#include "platform/ping_host.h"

namespace {

using orlimo::win::EchoItem;

// Every failure kind carries the same DescribeEchoItem text as its detail.
PingItem toPingItem(const EchoItem& item) {
  const QString detail = QString::fromStdString(orlimo::win::DescribeEchoItem(item));
  auto failure = [&](PingErrorKind kind) { return PingItem::ofFailure(PingFailure{kind, detail}); };
  switch (item.kind) {
    case EchoItem::Kind::Reply: {
      PingReply reply;
      reply.from = QString::fromStdString(item.from);
      reply.sequence = item.sequence;
      // TTL and time are set only when the echo item carries them; otherwise the reply keeps its
      // defaults.
      if (item.ttl) reply.ttl = static_cast<int>(*item.ttl);
      if (item.timeMs) reply.timeMs = static_cast<int>(*item.timeMs);
      return PingItem::ofReply(reply);
    }
    case EchoItem::Kind::RequestTimedOut: return failure(PingErrorKind::requestTimedOut);
    case EchoItem::Kind::TtlExpired: return failure(PingErrorKind::timeToLiveExpired);
    case EchoItem::Kind::DestinationUnreachable: return failure(PingErrorKind::destinationUnreachable);
    case EchoItem::Kind::HostNotFound: return failure(PingErrorKind::hostNotFound);
    case EchoItem::Kind::Summary: return PingItem::ofSummary(PingSummary{item.transmitted, item.received});
    // GeneralFailure, and any kind value outside these cases, ends up as a general failure below.
    case EchoItem::Kind::GeneralFailure: break;
  }
  return failure(PingErrorKind::generalFailure);
}

// Wakes the check on its own thread, if it is still there.
void post(NativeIcmpPing::Inbox& inbox, const std::function<void()>& wake) {
  // Both callbacks call this with the inbox mutex held, so release() cannot clear the receiver
  // between this check and the queued call. Because the wake is queued rather than run, progress_
  // is only touched on receiver_'s thread.
  if (inbox.receiver) QMetaObject::invokeMethod(inbox.receiver, wake, Qt::QueuedConnection);
}

}  // namespace

NativeIcmpPing::NativeIcmpPing(QString host, PingSettings settings) : host_(std::move(host)), settings_(settings) {
  inbox_->receiver = &receiver_;
}

NativeIcmpPing::~NativeIcmpPing() {
  release();
}

void NativeIcmpPing::start() {
  orlimo::win::EchoSettings echo;
  echo.count = settings_.count;
  // replyWait is truncated to whole milliseconds: 1500 microseconds gives 1.
  echo.replyTimeoutMs = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(settings_.replyWait).count());
  echo.ttl = static_cast<UCHAR>(settings_.timeToLive);
  // The callbacks hold their own reference to the inbox, so it outlives this object while the ping
  // thread finishes.
  const std::shared_ptr<Inbox> inbox = inbox_;
  // The lambda captures this but runs only as a queued call on receiver_, a member, and queued
  // calls on a destroyed QObject are dropped.
  auto wake = [this] { progress_.set(); };  // runs on the check's thread, only while it exists
  ping_ = std::make_unique<orlimo::win::BackgroundPing>(
      host_.toStdString(), echo,
      [inbox, wake](const EchoItem& item) {
        const std::lock_guard lock(inbox->mutex);
        inbox->items.push_back(item);
        post(*inbox, wake);
      },
      [inbox, wake] {
        const std::lock_guard lock(inbox->mutex);
        inbox->finished = true;
        post(*inbox, wake);
      });
}

void NativeIcmpPing::release() {
  {
    const std::lock_guard lock(inbox_->mutex);
    inbox_->receiver = nullptr;  // nothing is posted to this check any more
  }
  if (ping_) {
    ping_->Stop();
    // The thread ends after the request under way (up to one reply wait): let a pool thread wait
    // for it rather than the event loop.
    auto* pending = ping_.release();
    // The lambda now owns the BackgroundPing, so its destructor's wait for the thread runs on a
    // pool thread.
    QThreadPool::globalInstance()->start([pending] { delete pending; });
  }
}

void NativeIcmpPing::stop() {
  // A second stop() does nothing.
  if (stopped_) return;
  stopped_ = true;
  release();
  // Wakes a next() that is waiting; it then sees stopped_ and returns nullopt.
  progress_.set();
}

QCoro::Task<std::optional<PingItem>> NativeIcmpPing::next() {
  // The first call starts the ping. After stop() it is never started again, because stopped_ is
  // already set.
  if (!ping_ && !stopped_) start();
  while (true) {
    if (stopped_) co_return std::nullopt;
    {
      const std::lock_guard lock(inbox_->mutex);
      if (!inbox_->items.empty()) {
        const EchoItem item = inbox_->items.front();
        inbox_->items.pop_front();
        // Queued items are handed out before `finished` is honoured, so items that arrived before
        // the end are not lost.
        co_return toPingItem(item);
      }
      if (inbox_->finished) co_return std::nullopt;
    }
    // When next() runs on receiver_'s thread, a wake queued since the check above can run only
    // after the wait below suspends, so resetting here cannot lose it.
    progress_.reset();
    co_await progress_.wait();
  }
}

std::unique_ptr<IcmpPing> NativeIcmpPingFactory::create(const QString& host, const PingSettings& settings) {
  // The host goes through ping_host::commandHost before the check gets it.
  return std::make_unique<NativeIcmpPing>(ping_host::commandHost(host), settings);
}
