/*
 * Starts a nebula lighthouse for tests. makeCertificates creates a CA and a node certificate in
 * the temporary folder. start then writes a configuration naming a chosen UDP port, launches
 * nebula and reads its merged output until it reports its interface active. The constructor picks
 * each port with freeUdpPort and tries start up to five times, throwing with the output of the
 * last attempt when all fail.
 */
#include "support/nebula_node.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QUdpSocket>
#include <stdexcept>

namespace {

constexpr int kStartLimitMs = 15000;

// Runs a helper program to its end, at most 30 s, and throws with its merged output and error text
// when it does not start, times out, crashes or exits non-zero.
void run(const QString& program, const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw std::runtime_error((program + ' ' + args.join(' ') + " failed: " + QString::fromUtf8(process.readAll()) +
                              process.errorString()).toStdString());
  }
}

// A UDP port that was free a moment ago on that address.
quint16 freeUdpPort(const QString& address) {
  // Binding port 0 lets the system pick a free port; the probe socket closes on return, which
  // frees the port for nebula.
  QUdpSocket probe;
  if (!probe.bind(QHostAddress(address), 0)) throw std::runtime_error("no free UDP port on " + address.toStdString());
  return probe.localPort();
}

}  // namespace

NebulaNode::NebulaNode(const QString& address) : address_(address) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder for the nebula node");
  makeCertificates();
  // The port is chosen before nebula binds it: another program may take it in between, so a
  // failed start is retried on a fresh port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (start(freeUdpPort(address_))) return;
  }
  throw std::runtime_error("nebula did not start: " + output_.toStdString());
}

NebulaNode::~NebulaNode() {
  stop();
}

QString NebulaNode::destination() const {
  return address_ + ':' + QString::number(port_);
}

QByteArray NebulaNode::output() {
  output_ += process_.readAll();
  return output_;
}

void NebulaNode::makeCertificates() {
  const QString d = dir_.path() + '/';
  run(QStringLiteral("nebula-cert"), {"ca", "-name", "orlimo-test-ca", "-out-crt", d + "ca.crt", "-out-key", d + "ca.key"});
  // The mesh address given here is the one meshAddress() reports.
  run(QStringLiteral("nebula-cert"), {"sign", "-ca-crt", d + "ca.crt", "-ca-key", d + "ca.key", "-name", "lighthouse",
                                      "-ip", "10.42.0.1/16", "-out-crt", d + "node.crt", "-out-key", d + "node.key"});
}

bool NebulaNode::start(quint16 port) {
  const QString d = dir_.path() + '/';
  const QString config = QStringLiteral(
                             "pki:\n  ca: %1ca.crt\n  cert: %1node.crt\n  key: %1node.key\n"
                             "static_host_map: {}\n"
                             "lighthouse:\n  am_lighthouse: true\n"
                             "listen:\n  host: %2\n  port: %3\n"
                             "tun:\n  disabled: true\n"
                             "logging:\n  level: info\n"
                             "firewall:\n  outbound: [{port: any, proto: any, host: any}]\n"
                             "  inbound: [{port: any, proto: any, host: any}]\n")
                             .arg(d, address_, QString::number(port));
  QFile file(d + "config.yml");
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
    throw std::runtime_error("cannot write the nebula configuration");
  }
  file.close();

  // Cleared for each attempt so that text from a failed earlier run cannot satisfy the ready check
  // below.
  output_.clear();
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QStringLiteral("nebula"), {"-config", d + "config.yml"});
  if (!process_.waitForStarted(kStartLimitMs)) throw std::runtime_error("nebula cannot be run: " + process_.errorString().toStdString());
  const QDeadlineTimer deadline(kStartLimitMs);
  while (!deadline.hasExpired()) {
    // port_ is set only here, so it stays 0 until a run reports its interface active.
    if (output().contains("Nebula interface is active")) {
      port_ = port;
      return true;
    }
    // A process that has already ended will print no ready line, so this port is given up at once.
    if (process_.state() == QProcess::NotRunning) break;
    process_.waitForReadyRead(200);
  }
  // A failed attempt is stopped before returning false so that the next attempt starts a fresh
  // process.
  stop();
  return false;
}

void NebulaNode::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // terminate asks the process to end; after 5 s without an exit it is killed.
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}
