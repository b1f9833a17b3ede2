#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

#include "document/document.h"
#include "log_callback.h"
#include "platform/nats_client.h"
#include "domain_types.h"

class SettingsStore;

// The mesh directory: one ordering of mesh addresses with the selections built on it, and the
// device list that the lighthouse publishes. Stateless: every operation is handed what it uses.
class TessarineService {
 public:
  TessarineService() = delete;

  // ---- Address ordering and selections (tessarine_service_addresses.cpp) ----

  // Negative, zero or positive: addresses numerically, IPv4 before IPv6, other texts last in
  // text order.
  static int compareIPs(const QString& a, const QString& b);
  // The lowest of lighthouse.hosts; none when there is none. Throws std::runtime_error when
  // lighthouse is not an object or hosts not a list.
  static std::optional<QString> getLowestLighthouseIP(const Document& doc);
  // The two lowest of lighthouse.hosts (fewer when there are fewer); throws as above.
  static QStringList getLighthouseDNSIPs(const Document& doc);
  // The two lowest addresses of the records whose orlimoNode is an integer above 0.
  static QStringList getOrlimoNodeDNSIPs(const PublicDevices& devices);

  // ---- Device list over NATS (tessarine_service_devices.cpp) ----

  inline static const QString kDevicesSubject = QStringLiteral("orlimo._global_.tessarine.public-devices");
  static constexpr quint16 kNatsPort = 4222;

  // The limits of one device-list fetch (shortened by tests) and the lighthouse's NATS port.
  struct FetchOptions {
    std::chrono::milliseconds overallTimeout{15000};  // the whole fetch
    std::chrono::milliseconds replyTimeout{8000};     // from the request to its reply
    std::chrono::milliseconds connectTimeout{4000};   // TCP, greeting, TLS and the first PONG
    quint16 port = kNatsPort;
  };

  // Asks the lowest lighthouse of the document (JSON text) for the mesh's device list through
  // a client made by makeClient, and caches a non-empty list in store. Throws ServiceFailure for
  // a document it cannot use and when overallTimeout passes first; NatsError and the
  // "Malformed" ServiceFailure of parseDevicesReply pass through. A request abandoned at the
  // overall limit still ends and closes itself at its own limits, and no longer logs.
  static QCoro::Task<PublicDevices> fetchPublicDevices(LogCallback log, QString configJson, SettingsStore& store,
                                                       NatsClientFactory makeClient, FetchOptions options);
  static QCoro::Task<PublicDevices> fetchPublicDevices(LogCallback log, QString configJson, SettingsStore& store,
                                                       NatsClientFactory makeClient);
  // The records of a device-list reply: a JSON array, or an object whose "data" is one; the
  // elements that are not objects are dropped. Throws ServiceFailure for any other shape.
  static PublicDevices parseDevicesReply(const QString& text);

 private:
  static QCoro::Task<PublicDevices> requestDevices(LogCallback log, QString apiKey, QString deviceName, QString address,
                                                   std::function<void()> onConnected, NatsClientFactory makeClient,
                                                   FetchOptions options);

 private:
  static std::optional<QByteArray> ipSortKey(const QString& text);
};
