/*
 * Turns one device record and one tunnel entry into the texts and colours of a device card. The
 * functions keep no state and treat a field whose text is empty as absent. The model calls them
 * for each row and role, so the same record always reads the same way.
 */
#include "widgets/device_card.h"

#include <QStringList>

#include "document/text_form.h"

namespace device_card {

using document::fieldText;

QString displayName(const Document& record) {
  const QString name = fieldText(record, "name");
  return name.isEmpty() ? QStringLiteral("Unknown Device") : name;
}

QString addressText(const Document& record) {
  const QString ip = fieldText(record, "ip");
  if (ip.isEmpty()) return {};
  const QString port = fieldText(record, "port");
  return port.isEmpty() ? ip : ip + ':' + port;
}

bool hasSwitch(const Document& record) {
  // The name is lowercased first, so "Orlimo" and "ORLIMO" also hide the switch. A record without
  // a name gives empty text, which is not "orlimo", so it keeps a switch, one that switchEnabled
  // turns off.
  return fieldText(record, "name").toLower() != QStringLiteral("orlimo");
}

bool switchEnabled(const Document& record) {
  return !fieldText(record, "name").isEmpty();
}

TunnelChip tunnelChip(const Document& tunnel, const std::function<QString(const QString&)>& nameForIp) {
  const QString remote = fieldText(tunnel, "currentRemote");
  // The direct flag wins: an entry that is direct and also lists relays reads as Direct.
  if (document::flagSet(tunnel, "direct")) {
    return {remote.isEmpty() ? QStringLiteral("Direct") : QStringLiteral("Direct · ") + remote, kDirectColour};
  }
  QStringList relays;
  if (tunnel.is_object()) {
    const auto list = tunnel.find("relays");
    if (list != tunnel.end() && list->is_array()) {
      for (const Document& relay : *list) relays << nameForIp(document::textForm(relay));
    }
  }
  // Relays that are absent, not a list, or an empty list all end as Connecting.
  if (!relays.isEmpty()) return {QStringLiteral("Relayed via ") + relays.join(QStringLiteral(", ")), kRelayedColour};
  return {QStringLiteral("Connecting…"), kConnectingColour};
}

QString resolvedAddressLine(const Document& tunnel) {
  const QString host = fieldText(tunnel, "staticHostname");
  const QString address = fieldText(tunnel, "resolvedAddress");
  if (host.isEmpty() || address.isEmpty()) return {};
  return host + QStringLiteral(" → ") + address;
}

}  // namespace device_card
