// The whole road with real parts: two network namespaces joined by a veth pair; in one, a
// lighthouse (Nebula with a tun device, nats-server on its mesh address and the device-list
// responder); in the other, this machine's side driven by the app's own code (orlimoctl): import
// a configuration made by nebula-cert, install and pair the background service, connect, fetch
// the device list over NATS through the tunnel, ping, read the tunnel table, change the firewall
// with Allow/Block and reconnects, disconnect; the service runs Nebula as an ordinary user. Needs
// root and /dev/net/tun; skipped elsewhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "support/lab_mesh.h"
#include "support/lab_road.h"
#include "support/netns_lab.h"
#include "support/test_paths.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

using lab_mesh::kDeviceMesh;
using lab_mesh::kLighthouseMesh;
constexpr int kProbePort = 7777;

// Without the lab the whole program is skipped (ctest: exit code 77).
class RequiresNetnsLab : public testing::Environment {
 public:
  void SetUp() override {
    if (const std::optional<QString> reason = NetnsLab::unavailableReason()) {
      std::cout << "SKIPPED: the end-to-end road " << reason->toStdString() << std::endl;
      std::_Exit(77);
    }
  }
};
[[maybe_unused]] testing::Environment* const kRequiresLab = testing::AddGlobalTestEnvironment(new RequiresNetnsLab);

class TunnelRoad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_THROW(lab_road::startLighthouseSide(lab, dir.path()));
    ASSERT_NO_THROW(deviceConfig = lab_road::writeDeviceConfig(dir.path()));
  }

  QString path(const QString& name) const { return dir.filePath(name); }

  // orlimoctl inside the device namespace, on its own settings, with a private service copy.
  NetnsLab::Result orlimoctl(const QStringList& args) {
    const QStringList environment{"TESSARINE_STATE_DIR=" + path("service-state"),
                                  "TESSARINE_PROGRAM_DIR=" + path("service-program"), "QT_QPA_PLATFORM=offscreen"};
    return lab.run(lab.device(), testBinPath(QStringLiteral("orlimoctl")),
                   QStringList{"--settings-dir", path("settings")} + args, 120s, environment);
  }

  // Whether the lighthouse can open a TCP connection to the device through the tunnel.
  bool lighthouseReachesDevice() {
    const NetnsLab::Result result = lab.run(lab.lighthouse(), QStringLiteral("timeout"),
        {"3", "bash", "-c", QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(kDeviceMesh).arg(kProbePort)}, 20s);
    return result.exitCode == 0;
  }

  QTemporaryDir dir;
  NetnsLab lab;
  QString deviceConfig;
};

// The user id the service's Nebula runs as: a child of the service (service.pid) named nebula;
// -1 when none runs.
long tunnelProcessUid(const QString& serviceStateDir) {
  QFile pidFile(serviceStateDir + "/service.pid");
  if (!pidFile.open(QIODevice::ReadOnly)) return -1;
  const QByteArray servicePid = pidFile.readAll().trimmed();
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, so split after its last ')'.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    const QList<QByteArray> rest = line.mid(nameEnd + 2).split(' ');
    if (nameEnd < 0 || !line.contains("(nebula)") || rest.size() < 2 || rest[1] != servicePid) continue;
    QFile status(QStringLiteral("/proc/%1/status").arg(entry));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& field : status.readAll().split('\n')) {
      if (field.startsWith("Uid:")) return field.mid(4).simplified().split(' ').value(0).toLong();
    }
  }
  return -1;
}

#define EXPECT_OK(result) EXPECT_EQ((result).exitCode, 0) << (result).out.toStdString() << (result).err.toStdString()

TEST_F(TunnelRoad, FromImportToDisconnectWithRealNebula) {
  EXPECT_OK(orlimoctl({"import", deviceConfig}));

  // The app's start-up check finds no service, installs the shipped one and pairs it.
  const NetnsLab::Result check = orlimoctl({"service-check"});
  ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
  EXPECT_TRUE(check.out.contains("accepts this app's secret")) << check.out.toStdString();

  const NetnsLab::Result connected = orlimoctl({"connect", "60"});
  ASSERT_EQ(connected.exitCode, 0) << connected.err.toStdString() << orlimoctl({"logs"}).out.toStdString();
  EXPECT_EQ(connected.out.trimmed(), "Connected");
  EXPECT_EQ(orlimoctl({"status"}).out.trimmed(), "connected");
  const long nebulaUid = tunnelProcessUid(path("service-state"));
  EXPECT_GT(nebulaUid, 0) << "the service's Nebula runs as an ordinary user (-1: none found)";

  // The device list comes over NATS through the tunnel, from the lighthouse's mesh address.
  const NetnsLab::Result devices = orlimoctl({"devices", "--json"});
  ASSERT_EQ(devices.exitCode, 0) << devices.err.toStdString();
  const Json list = Json::parse(devices.out.toStdString());
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list.size(), 3u) << list.dump();

  const NetnsLab::Result ping = lab.run(lab.device(), QStringLiteral("ping"), {"-n", "-c", "1", "-W", "5", kLighthouseMesh});
  EXPECT_OK(ping);

  const Json table = Json::parse(orlimoctl({"tunnels"}).out.toStdString());
  ASSERT_EQ(table["tunnels"].size(), 1u) << table.dump();
  EXPECT_EQ(table["tunnels"][0]["vpnIp"], kLighthouseMesh.toStdString());
  EXPECT_EQ(table["tunnels"][0]["direct"], true);
  EXPECT_EQ(table["tunnels"][0]["currentRemote"], (NetnsLab::kLighthouseUnderlay + ":4242").toStdString());

  // Allow/Block is the firewall the tunnel runs with, from the next connect on: the lighthouse
  // may ping (ICMP is open to all) but not open a connection until it is allowed.
  QProcess& listener = lab.spawn(lab.device(), QStringLiteral("nats-server"), {"-a", "0.0.0.0", "-p", QString::number(kProbePort)});
  ASSERT_TRUE(NetnsLab::waitForOutput(listener, "Server is ready", 30s));
  EXPECT_FALSE(lighthouseReachesDevice()) << "blocked by default";

  EXPECT_OK(orlimoctl({"allow", "lighthouse"}));
  EXPECT_OK(orlimoctl({"connect", "60"}));
  bool reached = false;
  for (int attempt = 0; attempt < 10 && !reached; ++attempt) reached = lighthouseReachesDevice();
  EXPECT_TRUE(reached) << "allowed after the reconnect";

  EXPECT_OK(orlimoctl({"block", "lighthouse"}));
  EXPECT_OK(orlimoctl({"connect", "60"}));
  EXPECT_EQ(lab.run(lab.device(), QStringLiteral("ping"), {"-n", "-c", "1", "-W", "5", kLighthouseMesh}).exitCode, 0);
  EXPECT_FALSE(lighthouseReachesDevice()) << "blocked again after the next reconnect";

  const NetnsLab::Result disconnected = orlimoctl({"disconnect"});
  EXPECT_OK(disconnected);
  EXPECT_EQ(disconnected.out.trimmed(), "Disconnected");
  EXPECT_EQ(orlimoctl({"status"}).out.trimmed(), "disconnected");
  EXPECT_NE(lab.run(lab.device(), QStringLiteral("ping"), {"-n", "-c", "1", "-W", "2", kLighthouseMesh}).exitCode, 0)
      << "no tunnel any more";
}

}  // namespace
