#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace orlimo::win {

// ICMP echo requests over IPv4 through Windows' native ICMP API (IcmpSendEcho2). The system's ping
// program is not used: its output is translated on non-English systems and written in the OEM
// code page, so reading it would report every device unreachable on a German or French Windows.

struct EchoSettings {
  int count = 3;
  DWORD replyTimeoutMs = 2000;
  UCHAR ttl = 255;
};

// One item per request, in order, then one summary item.
struct EchoItem {
  enum class Kind {
    Reply,
    RequestTimedOut,
    TtlExpired,
    DestinationUnreachable,
    GeneralFailure,
    HostNotFound,
    Summary,
  };
  Kind kind = Kind::GeneralFailure;
  int sequence = 0;                   // 1-based request number; 0 for the summary and host not found
  std::string from;                   // replies and ICMP errors: the answering address
  std::optional<unsigned> timeMs;     // replies: round trip in whole ms; below 1 ms reads as 1 ms
  std::optional<unsigned> ttl;        // replies: the reply's time to live
  int transmitted = 0;                // summary
  int received = 0;                   // summary

  bool IsReply() const { return kind == Kind::Reply; }
};

// The facility's item for an IP_STATUS value (IcmpSendEcho2's reply status, or its last error when
// no reply came back): replies, the per-request errors, and general failure for anything else.
EchoItem::Kind KindOfIpStatus(ULONG status);

// A one-line text of the item, as the app logs it: "Reply from 10.0.0.1: time=12ms TTL=64",
// "Request timed out", "TTL expired in transit (from 10.0.0.254)", "Destination unreachable",
// "General failure", "Host not found", "3 transmitted, 2 received".
std::string DescribeEchoItem(const EchoItem& item);

// Sends the requests to `host` (an IPv4 address or a name resolved to one) one after another and
// calls `onItem` for each outcome; `onItem` returning false stops before the next request (no
// summary then). Blocks for up to count x timeout: never call it on the UI thread.
void PingIpv4(const std::string& host, const EchoSettings& settings, const std::function<bool(const EchoItem&)>& onItem);

// PingIpv4 on a thread of its own. `onItem` runs on that thread; the Qt glue forwards each item to
// the UI thread (a queued call). Stop() or destruction ends it after the request under way (at
// most one reply timeout); destruction waits for the thread.
class BackgroundPing {
 public:
  BackgroundPing(std::string host, EchoSettings settings, std::function<void(const EchoItem&)> onItem,
                 std::function<void()> onFinished = {});
  ~BackgroundPing();
  BackgroundPing(const BackgroundPing&) = delete;
  BackgroundPing& operator=(const BackgroundPing&) = delete;

  void Stop() { stopped_ = true; }

 private:
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace orlimo::win
