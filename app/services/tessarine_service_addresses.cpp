// One ordering of mesh addresses, and the lighthouse and DNS selections built on it, so that every
// caller picks the same addresses from the same data.
#include <algorithm>
#include <stdexcept>

#include "document/text_form.h"
#include "net/ip_literal.h"
#include "services/tessarine_service.h"

namespace {

void sortByAddress(QStringList& addresses) {
  std::stable_sort(addresses.begin(), addresses.end(),
                   [](const QString& a, const QString& b) { return TessarineService::compareIPs(a, b) < 0; });
}

// lighthouse.hosts in their text form, empty texts dropped, lowest first.
QStringList lighthouseAddresses(const Document& doc) {
  // A missing or null lighthouse or hosts means no addresses. A present value of the wrong type
  // throws instead, so a malformed config is not mistaken for an empty one.
  if (!doc.is_object()) return {};
  const auto lighthouse = doc.find("lighthouse");
  if (lighthouse == doc.end() || lighthouse->is_null()) return {};
  if (!lighthouse->is_object()) throw std::runtime_error("lighthouse is not an object");
  const auto hosts = lighthouse->find("hosts");
  if (hosts == lighthouse->end() || hosts->is_null()) return {};
  if (!hosts->is_array()) throw std::runtime_error("lighthouse.hosts is not a list");
  QStringList addresses;
  for (const Document& host : *hosts) {
    // Hosts whose text form is empty are dropped rather than sorted.
    const QString text = document::textForm(host);
    if (!text.isEmpty()) addresses.append(text);
  }
  sortByAddress(addresses);
  return addresses;
}

}  // namespace

// Surrounding spaces are ignored. Text that does not parse as an address literal has no key, and
// compareIPs then orders it separately.
std::optional<QByteArray> TessarineService::ipSortKey(const QString& text) {
  const std::optional<QHostAddress> address = ip_literal::parse(text.trimmed());
  if (!address) return std::nullopt;
  return ip_literal::bytes(*address);
}

int TessarineService::compareIPs(const QString& a, const QString& b) {
  const std::optional<QByteArray> keyA = ipSortKey(a);
  const std::optional<QByteArray> keyB = ipSortKey(b);
  if (keyA && keyB) {
    // A shorter key sorts first whatever its bytes. For example, keys of 4 and 16 bytes give 4 -
    // 16 = -12.
    if (keyA->size() != keyB->size()) return static_cast<int>(keyA->size() - keyB->size());
    for (qsizetype i = 0; i < keyA->size(); ++i) {
      // The cast to unsigned char makes bytes above 127 compare as larger. For example, 0x0A
      // against 0xC8 gives 10 - 200 = -190, where signed chars would reverse the order.
      const int byteA = static_cast<unsigned char>(keyA->at(i));
      const int byteB = static_cast<unsigned char>(keyB->at(i));
      if (byteA != byteB) return byteA - byteB;
    }
    return 0;
  }
  // Any parseable address sorts before any text that does not parse.
  if (keyB) return 1;
  if (keyA) return -1;
  // When neither side parses, the texts are ordered case-sensitively, so the ordering still places
  // every pair.
  return QString::compare(a, b, Qt::CaseSensitive);
}

std::optional<QString> TessarineService::getLowestLighthouseIP(const Document& doc) {
  const QStringList addresses = lighthouseAddresses(doc);
  if (addresses.isEmpty()) return std::nullopt;
  // After sorting, the first entry is the lowest address.
  return addresses.first();
}

QStringList TessarineService::getLighthouseDNSIPs(const Document& doc) {
  // Takes at most the two lowest. A shorter list is returned whole, and an empty one stays empty.
  return lighthouseAddresses(doc).mid(0, 2);
}

QStringList TessarineService::getOrlimoNodeDNSIPs(const PublicDevices& devices) {
  QStringList addresses;
  for (const Document& device : devices) {
    if (!device.is_object()) continue;
    const auto node = device.find("orlimoNode");
    if (node == device.end() || !node->is_number_integer()) continue;
    // Unsigned values are read as uint64_t: reading 2^63 as int64_t would wrap it to a negative
    // number and skip the device.
    const bool positive = node->is_number_unsigned() ? node->get<uint64_t>() > 0 : node->get<int64_t>() > 0;
    if (!positive) continue;
    const QString ip = document::fieldText(device, "ip");
    if (!ip.isEmpty()) addresses.append(ip);
  }
  sortByAddress(addresses);
  // Sorted like the lighthouse hosts, so the same device data always yields the same two
  // addresses.
  return addresses.mid(0, 2);
}
