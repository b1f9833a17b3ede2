#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "document/document.h"

// How one record of the device list and its tunnel entry read on a device card. Pure functions
// of the records; the device list state keeps the records and the choices.
namespace device_card {

// The name, or "Unknown Device" when the record has none.
QString displayName(const Document& record);
// "ip:port" when the port is non-empty, else the ip; empty without an ip.
QString addressText(const Document& record);
// The Allow/Block switch: absent for the mesh's own server (named "orlimo" in any case) and
// disabled for a record without a name.
bool hasSwitch(const Document& record);
bool switchEnabled(const Document& record);

// The status chip of the tunnel to a device.
struct TunnelChip {
  QString text;
  QColor colour;
};

inline const QColor kDirectColour = QColor::fromRgba(0xFF81C784);
inline const QColor kRelayedColour = QColor::fromRgba(0xFFFFB74D);
inline const QColor kConnectingColour = QColor(255, 255, 255, 153);  // white at 60 %

// From a tunnel entry of the background service: direct (with the remote address when known),
// relayed through the named relays, or still connecting. nameForIp gives a relay's display name.
TunnelChip tunnelChip(const Document& tunnel, const std::function<QString(const QString&)>& nameForIp);
// "staticHostname → resolvedAddress" when the entry has both; empty otherwise.
QString resolvedAddressLine(const Document& tunnel);

}  // namespace device_card
