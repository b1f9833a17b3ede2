#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include "support/netns_lab.h"

// A two-node Nebula mesh for the network-namespace lab: certificates made by nebula-cert in a
// folder (ca.*, lighthouse.*, device.*), and the lighthouse's Nebula, with its tun device,
// listening on the lab's lighthouse underlay address.
namespace lab_mesh {

inline const QString kLighthouseMesh = QStringLiteral("10.77.0.1");
inline const QString kDeviceMesh = QStringLiteral("10.77.0.2");
inline const QString kDeviceName = QStringLiteral("laptop");
inline constexpr int kLighthousePort = 4242;

// Throws std::runtime_error.
void makeCertificates(const QString& dir);
// Starts the lighthouse and waits until it is up. Throws std::runtime_error.
QProcess& startLighthouse(NetnsLab& lab, const QString& dir);
// A file of the folder.
QByteArray read(const QString& dir, const QString& name);

}  // namespace lab_mesh
