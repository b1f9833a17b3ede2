// orlimoctl devices against a real nats-server, with the lighthouse's responder in this process.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "async/wait_for.h"
#include "platform/json_file_settings_store.h"
#include "services/config_service.h"
#include "support/nats_fixture.h"
#include "support/qt_printing.h"
#include "support/test_paths.h"

namespace {

using namespace std::chrono_literals;

// Exit code and both output streams of one run; -1 remains only if nothing fills it in.
struct Outcome {
  int exitCode = -1;
  QString out;
  QString err;
};

class OrlimoctlDevices : public testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here ends the test before the responder subscribes; the responder must be
    // started on the server before any orlimoctl run can reach it.
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    async::waitFor(responder.start(server.url()));
  }

  void storeConfig(const std::string& apiKey) {
    // The API key serves as the password orlimoctl presents to NATS: the device password connects,
    // while any other value is refused as an Authorization Violation.
    const Document doc = {{"lighthouse", {{"hosts", Document::array({"127.0.0.1"})}}},
                          {"tsrn_api_key", apiKey},
                          {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
    ConfigService::updateConfigDirectly(store, QString::fromStdString(doc.dump()));
  }

  // Runs orlimoctl while this process's event loop keeps serving the responder.
  Outcome run(QStringList args) {
    // The test server's port is added unless the test passes its own, which lets a test supply an
    // invalid port such as 0.
    if (!args.contains("--port")) args << "--port" << QString::number(server.port());
    args = QStringList{"--settings-dir", home.path()} + args;
    QProcess process;
    process.start(testBinPath("orlimoctl"), args);
    // A blocking wait would stall this process's event loop, and the responder answering orlimoctl
    // lives in this process; the loop runs for up to 60 s.
    EXPECT_TRUE(runEventLoopUntil([&] { return process.state() == QProcess::NotRunning; }, 60s));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }

  NatsServer server;
  // Canned reply with three devices, one per role case: lighthouse and relay, no role (printed as
  // "-"), and exit node.
  DeviceListResponder responder{QByteArray(R"({"data":[)"
                                           R"({"ip":"10.42.0.1","name":"lh-1","isLighthouse":true,"isRelay":true},)"
                                           R"({"ip":"10.42.0.23","name":"nas","user":"ann"},)"
                                           R"({"ip":"10.42.0.3","name":"gateway","isExitNode":true}]})")};
  QTemporaryDir home;
  JsonFileSettingsStore store{home.path()};
};

TEST_F(OrlimoctlDevices, PrintsTheDevicesAndCachesThem) {
  storeConfig(NatsServer::kDevicePassword.toStdString());
  const Outcome table = run({"devices"});
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  EXPECT_EQ(table.out,
            "NAME     IP          ROLES\n"
            "lh-1     10.42.0.1   lighthouse, relay\n"
            "nas      10.42.0.23  -\n"
            "gateway  10.42.0.3   exit node\n");
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(ConfigService::loadCachedPublicDevices(store).size(), 3u);

  const Outcome json = run({"-v", "devices", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  // The JSON output has to equal the cached list in compact form, so both runs describe the same
  // three devices.
  EXPECT_EQ(document::parseJson(json.out.toStdString()).dump(),
            document::toCompactJson(Document(ConfigService::loadCachedPublicDevices(store))));
  EXPECT_TRUE(json.err.contains("[Devices] Received 3 devices from NATS\n")) << json.err.toStdString();
  // Two runs led to two requests, so the second run asked the responder again rather than printing
  // only from the cache.
  EXPECT_EQ(responder.requests(), 2);
}

TEST_F(OrlimoctlDevices, FailsWithTheReasonOnOneLine) {
  // No configuration has been stored yet in this test.
  const Outcome none = run({"devices"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "orlimoctl: No configuration imported\n");

  storeConfig("");
  const Outcome noKey = run({"devices"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_EQ(noKey.err, "orlimoctl: API key not found in config\n");

  storeConfig("not-the-key");
  const Outcome refused = run({"devices"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "orlimoctl: NATS server error: Authorization Violation\n");
  EXPECT_TRUE(ConfigService::loadCachedPublicDevices(store).empty());
  // None of the three failures reached the responder, and the refused connection left the device
  // cache empty.
  EXPECT_EQ(responder.requests(), 0);

  // Port 0 and an unknown option are both wrong usage and exit with 2.
  EXPECT_EQ(run({"devices", "--port", "0"}).exitCode, 2);
  EXPECT_EQ(run({"devices", "--colour"}).exitCode, 2);
}

// Names from the lighthouse may hold terminal escapes (retitle, clear screen, recolour); the
// table prints them with every control character replaced.
TEST_F(OrlimoctlDevices, ControlCharactersInPeerTextAreNotPrinted) {
  storeConfig(NatsServer::kDevicePassword.toStdString());
  const Document devices = Document::array({{{"ip", "10.42.0.1"}, {"name", "evil\x1b]0;pwned\x07"}},
                                            {{"ip", "10.42.0.2\x1b[2J"}, {"name", "two\nlines\tand\rreturn"}},
                                            {{"ip", "10.42.0.3"}, {"name", "c1\u009b31mred\u007f"}}});
  responder.setReply(QByteArray::fromStdString(devices.dump()));
  const Outcome table = run({"devices"});
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  // Every control character, including ESC, BEL, newline, tab, CR, the C1 character U+009B and
  // DEL, becomes one '?', and widths are measured after that: "two?lines?and?return" is 20
  // characters, so NAME is 22 wide.
  EXPECT_EQ(table.out,
            "NAME                  IP             ROLES\n"
            "evil?]0;pwned?        10.42.0.1      -\n"
            "two?lines?and?return  10.42.0.2?[2J  -\n"
            "c1?31mred?            10.42.0.3      -\n");
}

}  // namespace
