/*
 * Makes the lab's Nebula certificates with nebula-cert and starts the lighthouse's Nebula in the
 * lab's lighthouse namespace. makeCertificates must run first, because startLighthouse writes a
 * config naming the CA, certificate and key files in the same folder. Every failure becomes
 * std::runtime_error.
 */
#include "support/lab_mesh.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace lab_mesh {

namespace {

// A timeout after 30 s, a crash or a nonzero exit all throw, naming the subcommand and quoting its
// stderr.
void nebulaCert(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("nebula-cert"), args);
  if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw std::runtime_error("nebula-cert " + args.first().toStdString() + " failed: " + process.readAllStandardError().toStdString());
  }
}

}  // namespace

QByteArray read(const QString& dir, const QString& name) {
  QFile file(QDir(dir).filePath(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.fileName().toStdString());
  return file.readAll();
}

void makeCertificates(const QString& dir) {
  const QDir d(dir);
  // The CA comes first because both sign steps read its files.
  nebulaCert({"ca", "-name", "orlimo-lab", "-out-crt", d.filePath("ca.crt"), "-out-key", d.filePath("ca.key")});
  nebulaCert({"sign", "-ca-crt", d.filePath("ca.crt"), "-ca-key", d.filePath("ca.key"), "-name", "lighthouse", "-ip",
              kLighthouseMesh + "/24", "-out-crt", d.filePath("lighthouse.crt"), "-out-key", d.filePath("lighthouse.key")});
  nebulaCert({"sign", "-ca-crt", d.filePath("ca.crt"), "-ca-key", d.filePath("ca.key"), "-name", kDeviceName, "-ip",
              kDeviceMesh + "/24", "-out-crt", d.filePath("device.crt"), "-out-key", d.filePath("device.key")});
}

QProcess& startLighthouse(NetnsLab& lab, const QString& dir) {
  const QDir d(dir);
  QFile config(d.filePath("lighthouse.yml"));
  // Truncate drops any older contents of the file.
  if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write lighthouse.yml");
  config.write(QStringLiteral("pki: {ca: %1, cert: %2, key: %3}\n"
                              "lighthouse: {am_lighthouse: true}\n"
                              "listen: {host: %4, port: %5}\n"
                              "tun: {dev: odzlh0}\n"
                              "firewall:\n"
                              "  outbound: [{port: any, proto: any, host: any}]\n"
                              "  inbound: [{port: any, proto: any, host: any}]\n")
                   .arg(d.filePath("ca.crt"), d.filePath("lighthouse.crt"), d.filePath("lighthouse.key"),
                        NetnsLab::kLighthouseUnderlay)
                   .arg(kLighthousePort)
                   .toUtf8());
  // Closed, and so flushed, before Nebula reads it.
  config.close();
  QProcess& nebula = lab.spawn(lab.lighthouse(), QStringLiteral("nebula"), {"-config", config.fileName()});
  // Waits up to 30 s for Nebula's ready line, and otherwise throws with the output still unread.
  if (!NetnsLab::waitForOutput(nebula, "Nebula interface is active", std::chrono::seconds(30))) {
    throw std::runtime_error("the lighthouse did not start: " + nebula.readAll().toStdString());
  }
  return nebula;
}

}  // namespace lab_mesh
