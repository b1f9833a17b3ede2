/*
 * Sends IPv4 ICMP echo requests through IcmpSendEcho2 and turns each outcome into an EchoItem.
 * PingIpv4 resolves the host once and opens one ICMP handle for the whole run. It then calls
 * SendOne for each sequence number, counts transmitted and received, and ends with a summary item
 * unless the callback stops it first. BackgroundPing runs PingIpv4 on a thread of its own and
 * shares only the stopped_ flag with the owner. KindOfIpStatus maps reply statuses and the call's
 * last error onto the same kinds, and DescribeEchoItem turns those into log lines.
 */
#include "platform/win/icmp_echo.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cctype>
#include <vector>

namespace orlimo::win {
namespace {

// The payload that Windows' own ping sends.
constexpr char kPayload[] = "abcdefghijklmnopqrstuvwabcdefghi";
// Leaves out the string's terminating null, so only the visible letters are sent as the payload.
constexpr DWORD kPayloadSize = sizeof(kPayload) - 1;

std::string AddressText(IPAddr address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = address;
  // An address that inet_ntop cannot format gives an empty text, which DescribeEchoItem treats as
  // having no sender for error items.
  return inet_ntop(AF_INET, &in, text, sizeof(text)) ? text : "";
}

// Letters, digits, hyphens and dots, not starting with a hyphen: the value comes from the network,
// and anything else is refused before it reaches the resolver.
bool IsHostName(const std::string& host) {
  // 253 is the DNS limit for a name in text form.
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

// The IPv4 address of `host`: a literal as it is, a name through the resolver (IPv4 answers only).
std::optional<IPAddr> ResolveIpv4(const std::string& host) {
  in_addr literal{};
  // A dotted IPv4 literal returns here, before the name check and before Winsock is started.
  if (inet_pton(AF_INET, host.c_str(), &literal) == 1) return literal.s_addr;
  if (!IsHostName(host)) return std::nullopt;
  WSADATA data;
  // getaddrinfo needs Winsock started, and each successful start is paired with the WSACleanup
  // below, whether or not the name resolved.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  std::optional<IPAddr> address;
  // Only the first answer is used. The AF_INET hint limits answers to IPv4, which is what makes
  // the cast to sockaddr_in hold.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
  }
  WSACleanup();
  return address;
}

// Owns the handle from IcmpCreateFile for one run and closes it once, since copies are forbidden.
// A handle that failed to open is kept, and then every SendOne reports a general failure.
class IcmpHandle {
 public:
  IcmpHandle() : handle_(IcmpCreateFile()) {}
  ~IcmpHandle() {
    if (valid()) IcmpCloseHandle(handle_);
  }
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

EchoItem SendOne(const IcmpHandle& icmp, IPAddr destination, const EchoSettings& settings, int sequence) {
  EchoItem item;
  item.sequence = sequence;
  if (!icmp.valid()) return item;  // general failure
  IP_OPTION_INFORMATION options{};
  options.Ttl = settings.ttl;
  // Room for one reply, its data, an ICMP error's 8 bytes and the status block that the call adds.
  std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + kPayloadSize + 8 + 64);
  // IcmpSendEcho2 takes the request data through a non-const pointer, so the constant payload is
  // copied into a local buffer.
  char payload[kPayloadSize];
  std::copy(kPayload, kPayload + kPayloadSize, payload);
  const DWORD replies = IcmpSendEcho2(icmp.get(), nullptr, nullptr, nullptr, destination, payload, kPayloadSize,
                                      &options, buffer.data(), static_cast<DWORD>(buffer.size()), settings.replyTimeoutMs);
  // No reply means the call itself failed or timed out, and its last error holds the IP_STATUS:
  // IP_REQ_TIMED_OUT, for example, gives RequestTimedOut.
  if (replies == 0) {
    item.kind = KindOfIpStatus(GetLastError());
    return item;
  }
  const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(buffer.data());
  // A reply can carry an error status, such as a TTL expiry reported by a router, so the kind
  // comes from reply->Status and from names whoever answered.
  item.kind = KindOfIpStatus(reply->Status);
  item.from = AddressText(reply->Address);
  if (item.kind == EchoItem::Kind::Reply) {
    // A round trip measured as 0 ms is reported as 1 ms.
    item.timeMs = reply->RoundTripTime < 1 ? 1u : static_cast<unsigned>(reply->RoundTripTime);
    item.ttl = reply->Options.Ttl;
  }
  return item;
}

}  // namespace

// Any status not listed here, including last errors that are not IP_STATUS values, becomes
// GeneralFailure.
EchoItem::Kind KindOfIpStatus(ULONG status) {
  switch (status) {
    case IP_SUCCESS: return EchoItem::Kind::Reply;
    case IP_REQ_TIMED_OUT: return EchoItem::Kind::RequestTimedOut;
    case IP_TTL_EXPIRED_TRANSIT:
    case IP_TTL_EXPIRED_REASSEM:
    case IP_TIME_EXCEEDED: return EchoItem::Kind::TtlExpired;
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE:
    case IP_DEST_PORT_UNREACHABLE:
    case IP_DEST_UNREACHABLE:
    case IP_BAD_ROUTE: return EchoItem::Kind::DestinationUnreachable;
    default: return EchoItem::Kind::GeneralFailure;
  }
}

std::string DescribeEchoItem(const EchoItem& item) {
  // The "(from …)" suffix is added only for the two error kinds, and only when an address is
  // known.
  const std::string from = item.from.empty() ? "" : " (from " + item.from + ")";
  switch (item.kind) {
    case EchoItem::Kind::Reply:
      return "Reply from " + item.from + ": time=" + std::to_string(item.timeMs.value_or(0)) +
             "ms TTL=" + std::to_string(item.ttl.value_or(0));
    case EchoItem::Kind::RequestTimedOut: return "Request timed out";
    case EchoItem::Kind::TtlExpired: return "TTL expired in transit" + from;
    case EchoItem::Kind::DestinationUnreachable: return "Destination unreachable" + from;
    case EchoItem::Kind::GeneralFailure: return "General failure";
    case EchoItem::Kind::HostNotFound: return "Host not found";
    case EchoItem::Kind::Summary:
      return std::to_string(item.transmitted) + " transmitted, " + std::to_string(item.received) + " received";
  }
  return {};
}

void PingIpv4(const std::string& host, const EchoSettings& settings, const std::function<bool(const EchoItem&)>& onItem) {
  EchoItem summary;
  summary.kind = EchoItem::Kind::Summary;
  const std::optional<IPAddr> destination = ResolveIpv4(host);
  if (!destination) {
    EchoItem notFound;
    notFound.kind = EchoItem::Kind::HostNotFound;
    // For an unresolved host, the summary still follows if the callback wants to continue, with 0
    // transmitted and 0 received.
    if (onItem(notFound)) onItem(summary);
    return;
  }
  IcmpHandle icmp;
  // A count of 0 or less sends nothing and goes straight to the summary "0 transmitted, 0
  // received".
  for (int sequence = 1; sequence <= settings.count; ++sequence) {
    const EchoItem item = SendOne(icmp, *destination, settings, sequence);
    ++summary.transmitted;
    if (item.IsReply()) ++summary.received;
    // Counts are updated before the callback, but stopping returns without a summary.
    if (!onItem(item)) return;
  }
  onItem(summary);
}

BackgroundPing::BackgroundPing(std::string host, EchoSettings settings, std::function<void(const EchoItem&)> onItem,
                               std::function<void()> onFinished)
    : thread_([this, host = std::move(host), settings, onItem = std::move(onItem), onFinished = std::move(onFinished)] {
        PingIpv4(host, settings, [&](const EchoItem& item) {
          // Checked before and after onItem: an item produced after Stop is dropped, and a Stop
          // during onItem ends the run before the next request.
          if (stopped_) return false;
          onItem(item);
          return !stopped_.load();
        });
        // onFinished runs on the worker thread, after a stop as well as after a full run.
        if (onFinished) onFinished();
      }) {}

BackgroundPing::~BackgroundPing() {
  Stop();
  // The join can block for up to one reply timeout, while the request under way finishes.
  thread_.join();
}

}  // namespace orlimo::win
