#pragma once

#include <QString>

#include "support/netns_lab.h"

// The lighthouse's side of the end-to-end road in the network-namespace lab, and the
// configuration the server issues to this machine: the certificates (lab_mesh), the lighthouse's
// Nebula, nats-server on its mesh address with the device-list responder, and device.yaml (Nebula's
// settings with inline PEM and the server's keys) in the same folder.
namespace lab_road {

inline const QString kApiKey = QStringLiteral("laptop-api-key-3f9a");
// A device the lighthouse lists that is never online: nothing answers at its mesh address.
inline const QString kOfflineDeviceName = QStringLiteral("phone");
inline const QString kOfflineDeviceMesh = QStringLiteral("10.77.0.3");

// Starts the lighthouse's side in `dir` and waits until each part is up. Throws std::runtime_error.
void startLighthouseSide(NetnsLab& lab, const QString& dir);
// Writes the device's configuration into `dir` and gives its path. Throws std::runtime_error.
QString writeDeviceConfig(const QString& dir);

}  // namespace lab_road
