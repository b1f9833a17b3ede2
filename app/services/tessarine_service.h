#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "document/document.h"
#include "log_callback.h"
#include "services/config_service.h"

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

 private:
  static std::optional<QByteArray> ipSortKey(const QString& text);
};
