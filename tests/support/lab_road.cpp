/*
 * Sets up the lighthouse side of the lab and writes the device's Nebula config.
 * startLighthouseSide makes certificates, starts the lighthouse's Nebula, then nats-server on the
 * lighthouse's mesh address and a device-list responder reading a JSON file, waiting for each
 * ready line or throwing. writeDeviceConfig reads the certificates from the same folder and
 * inlines them beside the device's server keys.
 */
#include "support/lab_road.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/lab_mesh.h"
#include "support/test_paths.h"

namespace lab_road {

namespace {

using namespace std::chrono_literals;
using lab_mesh::kDeviceMesh;
using lab_mesh::kDeviceName;
using lab_mesh::kLighthouseMesh;

// The same password goes into the nats-server users and onto the responder's command line.
const QString kResponderPassword = QStringLiteral("responder-secret-81c2");

void writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  // A short write fails just as a failed open does.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

void waitForOutput(QProcess& process, const QByteArray& text, const char* what) {
  if (!NetnsLab::waitForOutput(process, text, 30s)) {
    throw std::runtime_error(std::string(what) + " did not start: " + process.readAll().toStdString());
  }
}

// A YAML block scalar holding a PEM text.
QByteArray pemBlock(const QByteArray& pem, int indent) {
  // Each PEM line is indented under the block marker, and trimming first keeps the final newline
  // from adding an empty line; with indent 4 a certificate becomes four-space lines after ca: |.
  QByteArray out = "|\n";
  for (const QByteArray& line : pem.trimmed().split('\n')) out += QByteArray(indent, ' ') + line + '\n';
  return out;
}

// The device-list service, on the lighthouse's mesh address only: the device may only ask.
void startDeviceListService(NetnsLab& lab, const QDir& dir) {
  // The device may only publish requests on the device-list subject and read inbox replies, and
  // the responder the reverse; the server listens on the mesh address, so the device reaches it
  // over the mesh.
  writeFile(dir.filePath("nats.conf"), QStringLiteral(
      "listen: \"%1:4222\"\n"
      "authorization {\n  users: [\n"
      "    {user: \"%2\", password: \"%3\", permissions: {publish: {allow: [\"orlimo._global_.tessarine.public-devices\"]}, subscribe: {allow: [\"_INBOX.>\"]}}}\n"
      "    {user: \"responder\", password: \"%4\", permissions: {publish: {allow: [\"_INBOX.>\"]}, subscribe: {allow: [\"orlimo._global_.tessarine.public-devices\"]}}}\n"
      "  ]\n}\n").arg(kLighthouseMesh, kDeviceName, kApiKey, kResponderPassword).toUtf8());
  waitForOutput(lab.spawn(lab.lighthouse(), QStringLiteral("nats-server"), {"-c", dir.filePath("nats.conf")}),
                "Server is ready", "nats-server");

  // The lighthouse entry carries its underlay address and port; the offline device has no node
  // behind its mesh address.
  const nlohmann::json devices = nlohmann::json::array({
      {{"name", "lighthouse"}, {"ip", kLighthouseMesh.toStdString()}, {"user", "admin"}, {"isLighthouse", true},
       {"isRelay", true}, {"isExitNode", false}, {"publicHostname", NetnsLab::kLighthouseUnderlay.toStdString()},
       {"port", "4242"}},
      {{"name", kDeviceName.toStdString()}, {"ip", kDeviceMesh.toStdString()}, {"user", "me"}},
      {{"name", kOfflineDeviceName.toStdString()}, {"ip", kOfflineDeviceMesh.toStdString()}, {"user", "me"}},
  });
  writeFile(dir.filePath("devices.json"), QByteArray::fromStdString(devices.dump()));
  waitForOutput(lab.spawn(lab.lighthouse(), testBinPath(QStringLiteral("device_list_responder_tool")),
                          {"nats://" + kLighthouseMesh + ":4222", "responder", kResponderPassword, dir.filePath("devices.json")}),
                "ready", "the device-list responder");
}

}  // namespace

void startLighthouseSide(NetnsLab& lab, const QString& dir) {
  lab_mesh::makeCertificates(dir);
  // nats-server binds the mesh address, which exists only once the lighthouse's tun device is up,
  // so Nebula starts first.
  lab_mesh::startLighthouse(lab, dir);
  startDeviceListService(lab, QDir(dir));
}

QString writeDeviceConfig(const QString& dir) {
  QByteArray yaml = "pki:\n  ca: " + pemBlock(lab_mesh::read(dir, "ca.crt"), 4) + "  cert: " +
                    pemBlock(lab_mesh::read(dir, "device.crt"), 4) + "  key: " + pemBlock(lab_mesh::read(dir, "device.key"), 4);
  // The static host map points the device at the lighthouse's underlay address and port 4242, and
  // port 0 leaves the device's own listen port free to be picked.
  yaml += QStringLiteral(
      "static_host_map:\n  \"%1\": [\"%2:%5\"]\n"
      "lighthouse:\n  am_lighthouse: false\n  interval: 60\n  hosts: [\"%1\"]\n"
      "listen: {host: 0.0.0.0, port: 0}\n"
      "punchy: {punch: true}\n"
      "tun: {dev: odzdv0}\n"
      "logging: {level: info}\n"
      "tsrn_device_name: %3\n"
      "tsrn_api_key: %4\n"
      "tsrn_ip_range: 10.77.0.0/24\n")
      .arg(kLighthouseMesh, NetnsLab::kLighthouseUnderlay, kDeviceName, kApiKey)
      .arg(lab_mesh::kLighthousePort)
      .toUtf8();
  const QString path = QDir(dir).filePath("device.yaml");
  writeFile(path, yaml);
  return path;
}

}  // namespace lab_road
