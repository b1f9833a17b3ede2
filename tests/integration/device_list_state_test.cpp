// The Devices tab's list against a real nats-server playing the lighthouse, the fake background
// service's tunnel table, and the stand-in ping program (the system ping for loopback devices).
#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>

#include "console.h"
#include "platform/linux/iputils_ping.h"
#include "services/config_service.h"
#include "support/console_capture.h"
#include "support/device_list_peers.h"
#include "support/event_wait.h"
#include "support/qt_printing.h"
#include "support/test_paths.h"
#include "widgets/device_list_state.h"
#include "widgets/ping_scheduler.h"

namespace {

using namespace std::chrono_literals;
using Role = DeviceListModel::Role;

const Document kLighthouse = {{"ip", "10.42.0.1"},      {"name", "lh-1"},   {"user", "admin"},
                              {"isLighthouse", true},   {"isRelay", true},  {"publicHostname", "lh.example.net"},
                              {"port", 4242},           {"orlimoNode", 1}};
const Document kLaptop = {{"ip", "10.42.0.5"}, {"name", "laptop"}, {"user", "ann"}, {"port", 4242}, {"isExitNode", true}};
const Document kPhone = {{"ip", "10.42.0.6"}, {"name", "phone"}, {"user", "ann"}};
// Its name equals the device name written by config(), and the tests expect a record with that
// name to get no row: five records received give four rows.
const Document kSelf = {{"ip", "10.42.0.7"}, {"name", NatsServer::kDeviceUser.toStdString()}};
// The switch test expects this record's row to have no allow switch at all.
const Document kServer = {{"ip", "10.42.0.8"}, {"name", "OrLiMo"}};
// Only an ip: the row is named "Unknown Device", its switch is shown but disabled, and
// deviceNameForIp falls back to the ip itself.
const Document kUnnamed = {{"ip", "10.42.0.9"}};
// No ip: the address cell is empty, the ping dot is "none", no ping process starts for it and
// copyIp on its row does nothing.
const Document kPrinter = {{"name", "printer"}};

// Serialises the records as one JSON array, the body the responder sends back to the device-list
// request.
QByteArray reply(const std::vector<Document>& records) {
  return QByteArray::fromStdString(Document(records).dump());
}

// The configuration every list is opened with and the one SetUp stores. The lighthouse host is
// where the fetch connects, on the port set in SetUp; the key and device name are the credentials
// the NATS server expects; "pki" lets the first test check that folding in the device list keeps
// existing keys.
QString config() {
  const Document doc = {{"pki", {{"ca", "ca"}}},
                        {"lighthouse", {{"am_lighthouse", false}, {"hosts", Document::array({"127.0.0.1"})}}},
                        {"tsrn_api_key", NatsServer::kDevicePassword.toStdString()},
                        {"tsrn_device_name", NatsServer::kDeviceUser.toStdString()}};
  return QString::fromStdString(doc.dump());
}

// Keeps the lines that start with the prefix, in their original order, so each test can look at
// one log stream ([Devices], [Ping], [Tunnels]) out of the captured console.
QStringList withPrefix(const QStringList& lines, const QString& prefix) {
  QStringList matching;
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) matching << line;
  }
  return matching;
}

// Adds fetch timings and records of snack bars and reconnect prompts on top of DeviceListPeers;
// tests change the timings, the responder's reply and the ping recordings before calling open(),
// since the list starts fetching as soon as it is built.
class DeviceList : public DeviceListPeers {
 protected:
  // The peers must be running before nats.port() is read below; the config is stored last so that
  // every test starts from a saved document equal to config().
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startPeers());
    timings.fetch.port = nats.port();
    // Fetch limits kept short enough that a failing fetch ends well inside the 30 s that loaded()
    // waits.
    timings.fetch.overallTimeout = 10s;
    timings.fetch.replyTimeout = 5s;
    timings.fetch.connectTimeout = 5s;
    // A short poll period lets the tunnel tests see a changed table within a few hundred
    // milliseconds.
    timings.tunnelPollPeriod = 100ms;
    // Hosts without a recording of their own get this one; tests add per-host recordings with
    // pings.record.
    pings.recordDefault(QStringLiteral("replies-12-15-20"));
    ConfigService::updateConfigDirectly(settings.store, config());
  }

  std::unique_ptr<DeviceListState> open(IcmpPingFactory* ping = nullptr) {
    auto list = std::make_unique<DeviceListState>(
        DeviceListServices{*vpn, settings.store, [] { return std::make_unique<QtNatsClient>(); },
                           ping ? *ping : pingFactory, clipboard},
        config(), timings);
    QObject::connect(list.get(), &DeviceListState::snackBar,
                     [this](const QString& text, int ms) { snackBars << QStringLiteral("%1 (%2 ms)").arg(text).arg(ms); });
    QObject::connect(list.get(), &DeviceListState::allowedDevicesChanged, [this] { ++reconnectPrompts; });
    return list;
  }
  // False if loading has not ended within 30 s, so an ASSERT on it stops the test instead of
  // reading a half-built model.
  static bool loaded(const DeviceListState& list) {
    return waitUntil([&] { return !list.isLoading(); }, 30s);
  }
  // Every check of the last fetch has its outcome.
  static bool pinged(const DeviceListState& list) {
    // The long limit leaves room for the five-hundred-device test, whose checks run at most eight
    // at a time.
    return waitUntil(
        [&] {
          const auto& states = list.pingStates();
          return std::none_of(states.begin(), states.end(), [](const DevicePingState& s) { return s.status == PingStatus::pinging; });
        },
        300s);
  }
  // Reads one role of one row through the model's data(), the same path the view uses.
  static QVariant cell(DeviceListState& list, int row, Role role) {
    return list.model()->data(list.model()->index(row), role);
  }
  // Linear search by the name cell; returns the first matching row, or -1 when no row has that
  // name.
  static int rowNamed(DeviceListState& list, const QString& name) {
    for (int row = 0; row < list.model()->rowCount(); ++row) {
      if (cell(list, row, Role::NameRole).toString() == name) return row;
    }
    return -1;
  }

  DeviceListTimings timings;
  QStringList snackBars;
  // Incremented by the allowedDevicesChanged handler connected in open().
  int reconnectPrompts = 0;
};

}  // namespace

TEST_F(DeviceList, AFetchListsTheOtherDevicesFoldsThemIntoTheStoredConfigurationAndChecksEach) {
  responder.setReply(reply({kLighthouse, kLaptop, kSelf, kPhone, kPrinter}));
  pings.record(QStringLiteral("10.42.0.5"), QStringLiteral("replies-10-11-one-lost"));
  pings.record(QStringLiteral("10.42.0.6"), QStringLiteral("single-reply"));
  ConsoleCapture console;
  auto list = open();
  // Loading is already true right after construction, so the fetch starts from the constructor
  // without a call to refresh().
  EXPECT_TRUE(list->isLoading());
  ASSERT_TRUE(loaded(*list));
  ASSERT_FALSE(list->hasError()) << list->errorMessageText().toStdString();
  // Pings start only after the fetch, so waiting for the load first keeps the ping wait from
  // passing on an empty state list.
  ASSERT_TRUE(pinged(*list));
  const QStringList lines = console.lines();

  // This device's own entry is not listed; the others are, in the order received.
  ASSERT_EQ(list->model()->rowCount(), 4);
  // Rows keep the order of the reply with the own entry taken out: lighthouse, laptop, phone,
  // printer.
  EXPECT_EQ(cell(*list, 0, Role::NameRole), "lh-1");
  EXPECT_EQ(cell(*list, 0, Role::AddressRole), "10.42.0.1:4242");
  EXPECT_EQ(cell(*list, 0, Role::PublicHostnameRole), "lh.example.net");
  EXPECT_EQ(cell(*list, 0, Role::IsLighthouseRole), true);
  EXPECT_EQ(cell(*list, 0, Role::IsRelayRole), true);
  EXPECT_EQ(cell(*list, 0, Role::IsExitNodeRole), false);
  EXPECT_EQ(cell(*list, 1, Role::UserRole), "ann");
  EXPECT_EQ(cell(*list, 1, Role::IsExitNodeRole), true);
  EXPECT_EQ(cell(*list, 2, Role::AddressRole), "10.42.0.6");
  EXPECT_EQ(cell(*list, 3, Role::AddressRole), "");

  // The list went into the stored document: the lighthouse with its public destination.
  const Document stored = document::parseJson(ConfigService::loadSavedConfig(settings.store).value());
  // The lighthouse's ip maps to its public hostname joined with its port, and the earlier "pki"
  // key is still there afterwards.
  EXPECT_EQ(stored["static_host_map"]["10.42.0.1"], Document::array({"lh.example.net:4242"})) << stored.dump();
  EXPECT_EQ(stored["pki"]["ca"], "ca");
  const QStringList devicesLines = withPrefix(lines, "[Devices] ");
  // Only the first four lines have a fixed order; the rest are checked by contains() and last(),
  // so further lines may sit between them.
  ASSERT_GE(devicesLines.size(), 6);
  EXPECT_EQ(devicesLines.mid(0, 4),
            (QStringList{"[Devices] Fetching public devices...",
                         QStringLiteral("[Devices] Connecting to lighthouse NATS at 127.0.0.1:%1").arg(nats.port()),
                         "[Devices] Requesting device list from orlimo._global_.tessarine.public-devices",
                         "[Devices] Received 5 devices from NATS"}));
  EXPECT_TRUE(devicesLines.contains("[Devices] Applying public devices configuration..."));
  EXPECT_EQ(devicesLines.last(), "[Devices] Configuration updated successfully");

  // Every device with an ip is checked; the dot shows the outcome, its tooltip the average.
  EXPECT_EQ(cell(*list, 0, Role::PingStatusRole), "success");
  // The tooltip's average is the one the console reports for the lighthouse's default recording.
  EXPECT_EQ(cell(*list, 0, Role::PingTooltipRole), "Average ping: 15ms");
  EXPECT_EQ(cell(*list, 1, Role::PingStatusRole), "success");
  // The phone's recording gives one reply out of three, which the console reports as insufficient,
  // so its dot is "failed".
  EXPECT_EQ(cell(*list, 2, Role::PingStatusRole), "failed");
  EXPECT_EQ(cell(*list, 3, Role::PingStatusRole), "none");
  QStringList checked = pings.startedHosts();
  checked.sort();  // processes that start together log in any order
  // Three processes: the own entry has no row and the printer has no ip.
  EXPECT_EQ(checked, (QStringList{"10.42.0.1", "10.42.0.5", "10.42.0.6"}));
  const QStringList pingLines = withPrefix(lines, "[Ping] ");
  // The count of four covers every row, the printer included, even though only three hosts get a
  // process.
  for (const char* expected : {
           "[Ping] Starting to ping 4 devices", "[Ping] Initializing ping for device: 10.42.0.1",
           "[Ping] Initializing ping for device: 10.42.0.5", "[Ping] Initializing ping for device: 10.42.0.6",
           "[Ping] Starting ICMP ping for 10.42.0.1",
           "[Ping] 10.42.0.1 - Response: from 10.42.0.5 icmp_seq=1 ttl=64 time=12ms", "[Ping] 10.42.0.1 - Success: 12ms",
           "[Ping] 10.42.0.1 - Response: null", "[Ping] 10.42.0.1 - Failed: null",
           "[Ping] 10.42.0.1 - Success! Average ping: 15ms from 3/3 attempts",
           "[Ping] 10.42.0.5 - Success! Average ping: 10ms from 2/3 attempts",
           "[Ping] 10.42.0.6 - Insufficient successful pings (1/3), marking as unreachable"}) {
    // Checked with contains() because lines from parallel processes interleave in any order.
    EXPECT_TRUE(pingLines.contains(QString::fromUtf8(expected))) << expected << "\n" << pingLines.join('\n').toStdString();
  }
}

TEST_F(DeviceList, RecordedReplyKindsGiveTheirConsoleLinesAndDots) {
  const Document under1 = {{"ip", "10.42.0.21"}, {"name", "near"}};
  const Document noTime = {{"ip", "10.42.0.22"}, {"name", "small-packets"}};
  // An ip that would read as a command-line option when passed to ping.
  const Document hostile = {{"ip", "-c"}, {"name", "evil"}};
  responder.setReply(reply({under1, noTime, hostile}));
  pings.record(QStringLiteral("10.42.0.21"), QStringLiteral("replies-under-1ms"));
  pings.record(QStringLiteral("10.42.0.22"), QStringLiteral("replies-without-time"));
  ConsoleCapture console;
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  ASSERT_TRUE(pinged(*list));
  const QStringList pingLines = withPrefix(console.lines(), "[Ping] ");
  // The expected lines cover a reply under one millisecond reported as 1ms, a reply line without a
  // time counted as a failed attempt, and the option-like ip refused with an error instead of
  // being run.
  for (const char* expected : {
           "[Ping] 10.42.0.21 - Success: 1ms", "[Ping] 10.42.0.21 - Success! Average ping: 1ms from 3/3 attempts",
           "[Ping] 10.42.0.22 - Response: from 10.42.0.9 icmp_seq=1 ttl=64",
           "[Ping] 10.42.0.22 - Invalid ping time: nullms (treating as failure)",
           "[Ping] 10.42.0.22 - Insufficient successful pings (1/3), marking as unreachable",
           "[Ping] -c - Unexpected error: Refused to ping \"-c\": not an IPv4 address or host name"}) {
    EXPECT_TRUE(pingLines.contains(QString::fromUtf8(expected))) << expected << "\n" << pingLines.join('\n').toStdString();
  }
  EXPECT_EQ(cell(*list, 0, Role::PingStatusRole), "success");
  EXPECT_EQ(cell(*list, 1, Role::PingStatusRole), "failed");
  // The refused address still gets a row, and its dot reads "failed".
  EXPECT_EQ(cell(*list, 2, Role::PingStatusRole), "failed");
  // The refused value never reached a command.
  QStringList checked = pings.startedHosts();
  checked.sort();
  // Only the two real addresses show up among the started processes.
  EXPECT_EQ(checked, (QStringList{"10.42.0.21", "10.42.0.22"}));
}

TEST_F(DeviceList, TunnelChipsAndAddressLinesFollowTheServiceTable) {
  responder.setReply(reply({kLighthouse, kLaptop, kPhone, kServer, kUnnamed}));
  fake.setTunnels(Document::parse(R"({"tunnels":[
      {"vpnIp":"10.42.0.1","direct":true,"currentRemote":"203.0.113.7:4242","staticHostname":"lh.example.net","resolvedAddress":"203.0.113.7"},
      {"vpnIp":"10.42.0.5","direct":true,"currentRemote":"","staticHostname":"laptop.example.net","resolvedAddress":""},
      {"vpnIp":"10.42.0.6","direct":false,"relays":["10.42.0.1","10.42.0.77"]},
      {"vpnIp":"10.42.0.8","direct":"true","relays":[]},
      "not an entry", {"vpnIp":null,"direct":true},
      {"vpnIp":"10.42.0.9","direct":false,"relays":["10.42.0.1"]},
      {"vpnIp":"10.42.0.9","direct":true}]})"));
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  // The first poll is over once the lighthouse row has a tunnel, so all rows can be read after
  // this.
  ASSERT_TRUE(waitUntil([&] { return cell(*list, 0, Role::HasTunnelRole).toBool(); }, 30s));
  struct Row {
    QString chip;
    QColor colour;
    QString resolved;
  };
  const std::vector<Row> expected = {
      {"Direct · 203.0.113.7:4242", QColor::fromRgba(0xFF81C784), "lh.example.net → 203.0.113.7"},
      {"Direct", QColor::fromRgba(0xFF81C784), ""},
      {"Relayed via lh-1, 10.42.0.77", QColor::fromRgba(0xFFFFB74D), ""},
      {"Connecting…", QColor(255, 255, 255, 153), ""},  // "direct" must be the boolean true
      {"Direct", QColor::fromRgba(0xFF81C784), ""},     // the later entry for an address wins
  };
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(cell(*list, row, Role::TunnelChipTextRole), expected[row].chip) << row;
    EXPECT_EQ(cell(*list, row, Role::TunnelChipColorRole).value<QColor>(), expected[row].colour) << row;
    EXPECT_EQ(cell(*list, row, Role::ResolvedAddressRole), expected[row].resolved) << row;
  }
  // Maps an ip to the listed device's name.
  EXPECT_EQ(list->deviceNameForIp("10.42.0.1"), "lh-1");
  EXPECT_EQ(list->deviceNameForIp("10.42.0.9"), "10.42.0.9");  // listed, but without a name

  // The next poll brings the new table; a device that left it loses its chip.
  fake.setTunnels(Document::parse(R"({"tunnels":[{"vpnIp":"10.42.0.5","direct":false,"relays":["10.42.0.6"]}]})"));
  ASSERT_TRUE(waitUntil([&] { return !cell(*list, 0, Role::HasTunnelRole).toBool(); }, 30s));
  EXPECT_EQ(cell(*list, 1, Role::TunnelChipTextRole), "Relayed via phone");
  EXPECT_EQ(cell(*list, 0, Role::TunnelChipTextRole), "");
}

TEST_F(DeviceList, AFailedTunnelPollKeepsTheTableAndIsLogged) {
  responder.setReply(reply({kLighthouse}));
  fake.setTunnels(Document::parse(R"({"tunnels":[{"vpnIp":"10.42.0.1","direct":true}]})"));
  auto list = open();
  ASSERT_TRUE(waitUntil([&] { return cell(*list, 0, Role::HasTunnelRole).toBool(); }, 30s));
  // Capture starts after the first good table, so only the lines from the failing polls are looked
  // at.
  ConsoleCapture console;
  // A well-formed reply whose tunnels value is an object instead of a list.
  fake.setReply(QStringLiteral("/tunnels"), 200, Document{{"data", R"({"tunnels":{"vpnIp":"10.42.0.1"}})"}});
  const int before = fake.requestCount(QStringLiteral("/tunnels"));
  // Two more requests make sure at least one whole poll was answered with the bad reply, even if
  // one was already under way when the reply changed; the short spin then lets its handling
  // finish.
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount(QStringLiteral("/tunnels")) >= before + 2; }, 30s));
  spinFor(50ms);
  // The failed poll leaves the previous table in place, so the chip still reads "Direct".
  EXPECT_EQ(cell(*list, 0, Role::TunnelChipTextRole), "Direct");
  EXPECT_TRUE(withPrefix(console.lines(), "[Tunnels] ").contains(
      "[Tunnels] Error polling tunnel status: The tunnel table's tunnels is not a list"));
}

TEST_F(DeviceList, AStalledServiceGetsOneTunnelRequestAtATime) {
  responder.setReply(reply({kLighthouse}));
  // The fake service never answers, so the first tunnel request stays open for the whole test.
  fake.setBehaviour(FakeTessarineService::Behaviour::neverAnswer);
  timings.tunnelPollPeriod = 20ms;
  auto list = open();
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount(QStringLiteral("/tunnels")) >= 1; }, 30s));
  spinFor(400ms);  // twenty ticks
  // After about twenty poll periods there is still one request: no new poll is sent while one is
  // unanswered.
  EXPECT_EQ(fake.requestCount(QStringLiteral("/tunnels")), 1);
  EXPECT_TRUE(list->isTunnelPollInFlight());
}

TEST_F(DeviceList, FetchFailuresShowAFriendlyMessageAndRetryRecovers) {
  // The lighthouse does not answer yet.
  ConfigService::updateConfigDirectly(settings.store, "{}");
  // The list keeps one reply time-out for both fetches, so it stays long enough for the second
  // fetch's reply on a loaded machine (0.3 s missed it under the sanitizers).
  responder.setReply(std::nullopt);
  timings.fetch.replyTimeout = 3s;
  ConsoleCapture console;
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  ASSERT_TRUE(list->hasError());
  // The reply time-out's text reaches the view, and the console logs the same text after the error
  // prefix.
  EXPECT_TRUE(list->errorMessageText().startsWith("No reply to the NATS request")) << list->errorMessageText().toStdString();
  EXPECT_TRUE(console.lines().contains(
      "[Devices] Error fetching public devices: " + list->errorMessageText()));
  EXPECT_EQ(ConfigService::loadSavedConfig(settings.store), "{}");

  responder.setReply(reply({kLaptop}));
  // refresh() sets loading and clears the error at once, before the new fetch has any answer.
  list->refresh();
  EXPECT_TRUE(list->isLoading());
  EXPECT_FALSE(list->hasError());
  ASSERT_TRUE(loaded(*list));
  EXPECT_FALSE(list->hasError());
  // The retry uses the new reply: one record, one row.
  EXPECT_EQ(list->model()->rowCount(), 1);
}

TEST(DeviceListErrors, FriendlyMessages) {
  // A leading "Exception:" is cut together with any whitespace after it; the missing-lighthouse
  // text becomes a hint to connect first; other text passes unchanged, including "Exception:" that
  // is not at the start.
  const std::vector<std::pair<QString, QString>> cases = {
      {"Exception: No lighthouse IP found in config", "No lighthouse configured yet. Connect to the VPN first, then retry."},
      {"Exception: Device name not found in config", "Device name not found in config"},
      {"Exception:API key not found in config", "API key not found in config"},
      {"Exception:  \t Malformed reply", "Malformed reply"},
      {"NATS server error: Authorization Violation", "NATS server error: Authorization Violation"},
      {"Error: Exception: nested", "Error: Exception: nested"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(DeviceListState::friendlyError(text), expected);
}

TEST_F(DeviceList, WithoutALighthouseTheErrorAsksToConnectFirst) {
  // The config has no lighthouse section, so the list fails before connecting anywhere; loaded()
  // still waits for the loading flag to clear.
  const QString noLighthouse = QStringLiteral(R"({"tsrn_api_key":"k","tsrn_device_name":"d"})");
  auto list = std::make_unique<DeviceListState>(
      DeviceListServices{*vpn, settings.store, [] { return std::make_unique<QtNatsClient>(); }, pingFactory, clipboard},
      noLighthouse, timings);
  ASSERT_TRUE(loaded(*list));
  EXPECT_EQ(list->errorMessageText(), "No lighthouse configured yet. Connect to the VPN first, then retry.");
}

TEST_F(DeviceList, SwitchesStoreTheirChoiceAskForAReconnectAndSurviveANewList) {
  // "gone" is not in the fetched list; it stays stored after the laptop is added.
  ConfigService::saveAllowedDevices(settings.store, AllowedDevices{{"phone", true}, {"gone", true}});
  responder.setReply(reply({kLighthouse, kLaptop, kPhone, kServer, kUnnamed}));
  {
    auto list = open();
    ASSERT_TRUE(loaded(*list));
    // Stored choices are read; names never chosen for are blocked.
    EXPECT_EQ(cell(*list, 2, Role::SwitchLabelRole), "Allow");
    EXPECT_EQ(cell(*list, 1, Role::SwitchLabelRole), "Block");
    EXPECT_EQ(cell(*list, 1, Role::AllowedRole), false);
    // The server has no switch in any case; a device without a name has a disabled one.
    EXPECT_EQ(cell(*list, 3, Role::SwitchShownRole), false);
    EXPECT_EQ(cell(*list, 4, Role::NameRole), "Unknown Device");
    EXPECT_EQ(cell(*list, 4, Role::SwitchShownRole), true);
    EXPECT_EQ(cell(*list, 4, Role::SwitchEnabledRole), false);
    EXPECT_EQ(cell(*list, 4, Role::SwitchLabelRole), "Block");
    // The defaults are not stored until a choice is made.
    EXPECT_EQ(ConfigService::loadAllowedDevices(settings.store).size(), 2u);

    ConsoleCapture console;
    // Row 1 is the laptop: the choice is stored at once, the label flips and one reconnect prompt
    // is raised.
    list->setAllowed(1, true);
    EXPECT_EQ(cell(*list, 1, Role::SwitchLabelRole), "Allow");
    EXPECT_EQ(reconnectPrompts, 1);
    EXPECT_TRUE(console.lines().contains("[Device] laptop (laptop) is now allowed"));
    // The choice joins the stored ones; the blocked defaults stay unstored (no entry is blocked).
    const AllowedDevices stored = ConfigService::loadAllowedDevices(settings.store);
    EXPECT_EQ(stored, (AllowedDevices{{"phone", true}, {"gone", true}, {"laptop", true}}));

    // Rows without a switch or with a disabled one ignore the call, so the prompt count stays at
    // one.
    list->setAllowed(3, true);  // no switch
    list->setAllowed(4, true);  // disabled switch
    EXPECT_EQ(reconnectPrompts, 1);
    // Blocking a stored device is also a change and raises a second prompt.
    list->setAllowed(2, false);
    EXPECT_EQ(reconnectPrompts, 2);
  }
  // A fresh list reads the choices made by the one before it: laptop allowed, phone blocked.
  auto again = open();
  ASSERT_TRUE(loaded(*again));
  EXPECT_EQ(cell(*again, 1, Role::SwitchLabelRole), "Allow");
  EXPECT_EQ(cell(*again, 2, Role::SwitchLabelRole), "Block");
}

TEST_F(DeviceList, AChoiceMadeWithTheCommandLineMeanwhileIsKept) {
  ConfigService::saveAllowedDevices(settings.store, AllowedDevices{{"phone", true}});
  responder.setReply(reply({kLaptop, kPhone}));
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  // While the list is on screen, the companion allows another device and blocks the phone.
  for (const QStringList& args : {QStringList{"allow", "nas"}, QStringList{"block", "phone"}}) {
    QProcess orlimoctl;
    // The command-line tool writes to the same settings directory that the open list uses.
    orlimoctl.start(testBinPath("orlimoctl"), QStringList{"--settings-dir", settings.path()} + args);
    ASSERT_TRUE(orlimoctl.waitForFinished(60'000)) << orlimoctl.errorString().toStdString();
    ASSERT_EQ(orlimoctl.exitCode(), 0) << orlimoctl.readAllStandardError().toStdString();
  }
  // The stored result holds both command-line changes plus the laptop, so setAllowed works on the
  // stored choices as they are now, not as they were when the list loaded.
  list->setAllowed(0, true);
  EXPECT_EQ(ConfigService::loadAllowedDevices(settings.store),
            (AllowedDevices{{"phone", false}, {"nas", true}, {"laptop", true}}));
}

TEST_F(DeviceList, ATapCopiesTheIpWithoutPortAndSaysSoForTwoSeconds) {
  responder.setReply(reply({kLaptop, kPrinter}));
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  EXPECT_EQ(cell(*list, 0, Role::AddressRole), "10.42.0.5:4242");
  // The clipboard gets the ip alone, without the ":4242" shown in the address cell.
  list->copyIp(0);
  EXPECT_EQ(clipboard.text, "10.42.0.5");
  list->copyIp(1);  // no ip: no reaction
  // One snack bar lasting 2000 ms; the printer row without an ip produced none.
  EXPECT_EQ(snackBars, QStringList{"IP copied: 10.42.0.5 (2000 ms)"});
}

TEST_F(DeviceList, OnlyItsOwnEntryGivesTheEmptyViewAndLeavesTheStoredDocument) {
  responder.setReply(reply({kSelf}));
  ConsoleCapture console;
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  // A short spin gives any late config write or ping start the chance to show before the checks.
  spinFor(50ms);
  EXPECT_FALSE(list->hasError());
  EXPECT_TRUE(list->isEmpty());
  // The stored document is unchanged and no ping was started for an empty list.
  EXPECT_EQ(ConfigService::loadSavedConfig(settings.store), config());
  const QStringList lines = console.lines();
  EXPECT_TRUE(lines.contains("[Devices] Empty device list, keeping the existing configuration"));
  EXPECT_TRUE(withPrefix(lines, "[Ping]").isEmpty());
}

TEST_F(DeviceList, FiveHundredDevicesAreCheckedInOrderWithTheBoundHolding) {
  std::vector<Document> records;
  QStringList addresses;
  for (int i = 0; i < 500; ++i) {
    addresses << QStringLiteral("10.43.%1.%2").arg(i / 250).arg(i % 250 + 1);
    records.push_back({{"ip", addresses.back().toStdString()}, {"name", "node-" + std::to_string(i)}});
  }
  responder.setReply(reply(records));
  pings.recordDefault(QStringLiteral("replies-after-20ms"));
  timings.maxRunningPings = 8;
  ConsoleCapture console;
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  ASSERT_EQ(list->model()->rowCount(), 500);
  ASSERT_TRUE(pinged(*list));
  // Checks start in list order ...
  QStringList started;
  // The last space-separated field of each start line is the address.
  for (const QString& line : withPrefix(console.lines(), "[Ping] Starting ICMP ping for ")) started << line.section(' ', -1);
  EXPECT_EQ(started, addresses);
  // ... every device got its own process (their logs interleave by how fast each one starts) ...
  QStringList processes = pings.startedHosts();
  processes.sort();
  QStringList expected = addresses;
  expected.sort();
  // Sorted before comparing, because process start logs interleave.
  EXPECT_EQ(processes, expected);
  // ... and no more than the bound were alive at once.
  EXPECT_LE(pings.peakConcurrent(), 8);
  // The peak of at least two shows the checks did overlap, not just run one after another.
  EXPECT_GE(pings.peakConcurrent(), 2);
  for (int row = 0; row < 500; ++row) ASSERT_EQ(cell(*list, row, Role::PingStatusRole), "success") << row;
}

TEST_F(DeviceList, TheListGoingEndsRunningChecksAndDropsWaitingOnesAtOnce) {
  responder.setReply(reply({kLighthouse, kLaptop, kPhone, kServer}));
  // Ping processes that never end, together with a tunnel poll that is never answered, so the list
  // is destroyed with work still under way.
  pings.recordDefault(QStringLiteral("never-ends"));
  fake.setBehaviour(FakeTessarineService::Behaviour::neverAnswer);  // a tunnel poll stays under way
  timings.maxRunningPings = 2;
  auto list = open();
  ASSERT_TRUE(loaded(*list));
  // With a bound of two, only the lighthouse's and the laptop's checks start; the other two wait.
  ASSERT_TRUE(waitUntil([&] { return pings.startedHosts().size() == 2; }, 30s));
  EXPECT_TRUE(list->isTunnelPollInFlight());
  const qint64 first = pings.pidOf("10.42.0.1").value_or(0);
  const qint64 second = pings.pidOf("10.42.0.5").value_or(0);
  // Every check holds the scheduler until it has ended.
  const std::weak_ptr<const PingScheduler> scheduler = list->pingScheduler().weak_from_this();
  list.reset();
  EXPECT_FALSE(processAlive(first));
  EXPECT_FALSE(processAlive(second));
  // Running and waiting checks ended inside the list's going, with no pass of the event loop
  // (a list destroyed with the program gets none).
  EXPECT_TRUE(scheduler.expired());
  spinFor(200ms);
  // The spin gives the waiting checks time to start if they had been kept, and none did.
  EXPECT_EQ(pings.startedHosts().size(), 2);  // the phone's and the server's checks never started
}

TEST_F(DeviceList, AFetchEndingAfterTheListWentChangesNothing) {
  responder.setReply(std::nullopt);
  // No reply and a short time-out make the fetch fail soon after the list is gone.
  timings.fetch.replyTimeout = 300ms;
  // The console goes to a file that the test can read while the fetch runs on.
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  // Console output is sent to the temporary file until the fetch has logged its error.
  console::setOutput(output);
  // Flushes, rewinds and reads the whole file on each call, returning all output printed so far.
  const auto printed = [output] {
    std::fflush(output);
    std::rewind(output);
    QByteArray text;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, output)) text.append(buffer, static_cast<qsizetype>(n));
    return QString::fromUtf8(text);
  };
  auto list = open();
  // The list is destroyed only after its request reached the responder, so the fetch is under way
  // at that point.
  ASSERT_TRUE(waitUntil([&] { return responder.requests() == 1; }, 30s));
  list.reset();
  // The fetch still runs on and logs its error after the list is gone; the wait passes once that
  // line appears.
  const bool ended = waitUntil([&] { return printed().contains("[Devices] Error fetching public devices: "); }, 30s);
  // Output goes back to stdout before the file is closed, so later console lines are not written
  // to a closed file.
  console::setOutput(stdout);
  std::fclose(output);
  EXPECT_TRUE(ended);
}

TEST_F(DeviceList, LoopbackDevicesAnswerTheSystemPing) {
  responder.setReply(reply({Document{{"ip", "127.0.0.1"}, {"name", "here"}}, Document{{"ip", "127.0.0.2"}, {"name", "there"}}}));
  IputilsPingFactory systemPing;
  auto list = open(&systemPing);
  ASSERT_TRUE(loaded(*list));
  ASSERT_TRUE(pinged(*list));
  EXPECT_EQ(cell(*list, 0, Role::PingStatusRole), "success");
  EXPECT_EQ(cell(*list, 1, Role::PingStatusRole), "success");
}
