#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// ICMP echo checks, as the operating system's ping command makes them.

// How one check is made. The app always uses these values: 3 requests, a 2 s wait for each
// reply, TTL 255, IPv4 only.
struct PingSettings {
  int count = 3;
  std::chrono::seconds replyWait{2};
  int timeToLive = 255;
};

// An echo reply. The time is in whole milliseconds: a reply faster than 1 ms reads as 1 ms, and
// a reply that the command reports without a time carries none.
struct PingReply {
  QString from;
  int sequence = 0;
  std::optional<int> ttl;
  std::optional<int> timeMs;

  // "from 10.42.0.5 icmp_seq=1 ttl=64 time=12ms"
  QString toString() const;
};

// Why one request got no reply.
enum class PingErrorKind { requestTimedOut, timeToLiveExpired, destinationUnreachable, generalFailure, hostNotFound };

struct PingFailure {
  PingErrorKind kind = PingErrorKind::generalFailure;
  QString detail;  // the command's own words, for the log

  // "TTL expired in transit: From 10.42.0.1 icmp_seq=1 Time to live exceeded"
  QString toString() const;
};

// The counts the command reports when it ends (absent when it reported none).
struct PingSummary {
  std::optional<int> transmitted;
  std::optional<int> received;
};

// One item of a check: exactly one of reply, failure or summary is set.
struct PingItem {
  std::optional<PingReply> reply;
  std::optional<PingFailure> failure;
  std::optional<PingSummary> summary;

  static PingItem ofReply(PingReply reply) { return {std::move(reply), std::nullopt, std::nullopt}; }
  static PingItem ofFailure(PingFailure failure) { return {std::nullopt, std::move(failure), std::nullopt}; }
  static PingItem ofSummary(PingSummary summary) { return {std::nullopt, std::nullopt, std::move(summary)}; }
};

// The host value was refused before any command ran: it is not an IPv4 address or a host name
// (a value that begins with "-" would otherwise be read as an option of the command).
class PingHostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The check could not be made at all (the command could not be started).
class PingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One running check of one host. Items come in the order the command reports them: replies and
// per-request failures, then one summary; after it, next() gives none. Destroying the check, or
// stop(), ends the command at once.
class IcmpPing {
 public:
  virtual ~IcmpPing() = default;
  // Starts the command on the first call. Throws PingError when it cannot be started.
  virtual QCoro::Task<std::optional<PingItem>> next() = 0;
  // A next() waiting at this moment gives none before stop() returns, so that an owner going
  // away leaves no wait behind; the caller keeps the check alive for the call.
  virtual void stop() = 0;
};

// Makes checks. Throws PingHostError for a host value that must not reach the command.
class IcmpPingFactory {
 public:
  virtual ~IcmpPingFactory() = default;
  virtual std::unique_ptr<IcmpPing> create(const QString& host, const PingSettings& settings) = 0;
};
