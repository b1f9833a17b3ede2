#include "support/probe_mesh.h"

#include <QNetworkDatagram>
#include <stdexcept>

#include "document/document.h"
#include "services/config_service.h"

ProbeResponder::ProbeResponder(bool answers) {
  if (!socket_.bind(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot bind a responder");
  if (!answers) return;
  QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
    while (socket_.hasPendingDatagrams()) {
      const QNetworkDatagram datagram = socket_.receiveDatagram();
      socket_.writeDatagram(QByteArray(16, '\x12'), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
    }
  });
}

std::string ProbeResponder::destination() const {
  return "127.0.0.1:" + std::to_string(socket_.localPort());
}

ProbeMesh::ProbeMesh(int destinations, int silent, int unsafeRoutes) : store(dir.path()) {
  Document map = Document::object();
  Document hosts = Document::array();
  for (int i = 0; i < destinations; ++i) {
    responders.push_back(std::make_unique<ProbeResponder>(i >= silent));
    const std::string ip = "10.42." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    map[ip] = Document::array({responders.back()->destination()});
    if (i < 3) hosts.push_back(ip);
  }
  Document routes = Document::array();
  for (int i = 0; i < unsafeRoutes; ++i) {
    const std::string net = "172." + std::to_string(16 + i / 65536 % 16) + "." + std::to_string(i / 256 % 256) + "." +
                            std::to_string(i % 256);
    routes.push_back({{"route", net + "/32"}, {"via", "10.42.0.1"}, {"mtu", 1300}, {"metric", 100}, {"install", true}});
  }
  Document doc{{"pki", {{"ca", "ca"}, {"cert", "cert"}, {"key", "key"}}},
               {"static_host_map", map},
               {"lighthouse", {{"am_lighthouse", false}, {"hosts", hosts}}},
               {"relay", {{"am_relay", false}, {"relays", hosts}}},
               {"tsrn_ip_range", "10.42.0.0/16"},
               {"tsrn_lighthouse_names", {"lh1", "lh2", "lh3"}}};
  if (unsafeRoutes > 0) doc["tun"] = {{"dev", "nebula1"}, {"unsafe_routes", routes}};
  ConfigService::saveConfig(store, QString::fromStdString(doc.dump()));
  json = *ConfigService::loadSavedConfig(store);
}
