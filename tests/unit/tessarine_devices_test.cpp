// The device-list fetch around the NATS client: document checks, the request it makes, the
// reply forms and the cache. The client here is a recording stand-in; the real client against
// a real server is in tests/integration/device_list_nats_test.cpp.
#include <gtest/gtest.h>

#include "async/wait_for.h"
#include "errors.h"
#include "platform/nats_client.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"
#include "support/temp_settings.h"

namespace {

using namespace std::chrono_literals;

// What the fetch did with its client.
struct ClientLog {
  // Zero here shows that the fetch rejected the document before making any client.
  int created = 0;
  bool acceptAnyCertificate = false;
  QString url;
  NatsConnectOptions options;
  QString subject;
  QByteArray payload;
  // Starts at zero so that an unset timeout shows up.
  std::chrono::milliseconds replyTimeout{0};
  // Counted rather than flagged, so a test can check for exactly one close per fetch, after
  // success and after failure.
  int closed = 0;
};

// Writes every argument it receives into the shared ClientLog and answers any request with the
// reply given at construction. The log is held by pointer because the client itself goes to the
// fetch as a unique_ptr.
class RecordingClient : public NatsClient {
 public:
  RecordingClient(ClientLog* log, QByteArray reply) : log_(log), reply_(std::move(reply)) {}
  void setAcceptAnyCertificate(bool accept) override { log_->acceptAnyCertificate = accept; }
  QCoro::Task<void> connect(QString serverUrl, NatsConnectOptions options) override {
    log_->url = serverUrl;
    log_->options = options;
    co_return;
  }
  QCoro::Task<QByteArray> request(QString subject, QByteArray payload, std::chrono::milliseconds timeout) override {
    log_->subject = subject;
    log_->payload = payload;
    log_->replyTimeout = timeout;
    co_return reply_;
  }
  void close() override { ++log_->closed; }

 private:
  ClientLog* log_;
  QByteArray reply_;
};

// Each call of the returned factory bumps log->created and makes a new RecordingClient with a copy
// of the same reply. Only the pointer is captured, so the log must outlive the fetch.
NatsClientFactory replying(ClientLog* log, QByteArray reply) {
  return [log, reply] {
    ++log->created;
    return std::make_unique<RecordingClient>(log, reply);
  };
}

// A null argument leaves its key out altogether, which is how the cases tell an absent key from an
// empty string. For example, config(nullptr) has no lighthouse section at all.
QString config(const Document& lighthouseHosts, const Document& key = "api-key-1", const Document& name = "laptop") {
  Document doc = Document::object();
  if (!lighthouseHosts.is_null()) doc["lighthouse"] = {{"am_lighthouse", false}, {"hosts", lighthouseHosts}};
  if (!key.is_null()) doc["tsrn_api_key"] = key;
  if (!name.is_null()) doc["tsrn_device_name"] = name;
  return QString::fromStdString(doc.dump());
}

// Gives the message of the ServiceFailure thrown, or a fixed marker if none is thrown, so the
// expected text compares in one EXPECT_EQ. Other exception types pass through.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ServiceFailure& failure) {
    return failure.message();
  }
  return "(no ServiceFailure)";
}

// The unknown extra field checks that records are passed on with fields the app does not read.
const Document kLaptop = {{"ip", "10.42.0.2"}, {"name", "laptop"}, {"user", "ann"}, {"extra", {1, 2}}};
const Document kLighthouse = {{"ip", "10.42.0.1"}, {"name", "lh"}, {"isLighthouse", true}, {"orlimoNode", 1}};

TEST(ParseDevicesReply, TakesBothFormsAndKeepsOnlyTheObjects) {
  const PublicDevices expected{kLighthouse, kLaptop};
  // The number, string, null and nested array are dropped without an error. The two objects
  // survive in their order.
  const Document list = {kLighthouse, 7, "x", nullptr, {1}, kLaptop};
  const Document wrapped = {{"status", "ok"}, {"data", list}};
  EXPECT_EQ(TessarineService::parseDevicesReply(QString::fromStdString(list.dump())), expected);
  EXPECT_EQ(TessarineService::parseDevicesReply(QString::fromStdString(wrapped.dump())), expected);
  // An empty list, bare or wrapped, gives an empty result, not a failure.
  EXPECT_EQ(TessarineService::parseDevicesReply("[]"), PublicDevices{});
  EXPECT_EQ(TessarineService::parseDevicesReply(R"({"data":[]})"), PublicDevices{});
  // Records are kept exactly as received, fields in their order.
  EXPECT_EQ(TessarineService::parseDevicesReply(R"([{"z":1,"a":"b"}])").at(0).dump(), R"({"z":1,"a":"b"})");
}

TEST(ParseDevicesReply, NamesWhatIsWrongWithAMalformedReply) {
  const std::string prefix = "Malformed device list reply from lighthouse ";
  // Each reason names what was found: the reply must be a list, or an object whose data field is a
  // list.
  const std::vector<std::pair<QString, std::string>> cases{
      {"", "(not JSON)"},
      {"[{\"name\":", "(not JSON)"},
      {"devices", "(not JSON)"},
      {"42", "(number)"},
      {"\"text\"", "(string)"},
      {"null", "(null)"},
      {"true", "(boolean)"},
      {R"({"devices":[]})", "(no \"data\" field)"},
      {R"({"data":null})", "(\"data\" is null)"},
      {R"({"data":{"name":"x"}})", "(\"data\" is object, expected a list)"},
      {R"({"data":"[]"})", "(\"data\" is string, expected a list)"},
  };
  for (const auto& [reply, reason] : cases) {
    EXPECT_EQ(failureOf([&] { TessarineService::parseDevicesReply(reply); }), prefix + reason) << reply.toStdString();
  }
}

TEST(FetchPublicDevices, ChecksTheDocumentBeforeMakingAClient) {
  // The checks run as lighthouse, then key, then name. The case with both key and name missing
  // reports the key, and a hosts list holding only an empty string counts as no lighthouse.
  const std::vector<std::pair<QString, std::string>> cases{
      {config(nullptr), "No lighthouse IP found in config"},
      {config(Document::array()), "No lighthouse IP found in config"},
      {config(Document::array({""})), "No lighthouse IP found in config"},
      {config(Document::array({"10.0.0.1"}), ""), "API key not found in config"},
      {config(Document::array({"10.0.0.1"}), nullptr), "API key not found in config"},
      {config(Document::array({"10.0.0.1"}), nullptr, nullptr), "API key not found in config"},
      {config(Document::array({"10.0.0.1"}), "key", ""), "Device name not found in config"},
      {config(Document::array({"10.0.0.1"}), "key", nullptr), "Device name not found in config"},
  };
  for (const auto& [json, text] : cases) {
    TempSettings settings;
    ClientLog log;
    EXPECT_EQ(failureOf([&] {
                // The empty log callback {} shows that the fetch runs without one.
                async::waitFor(TessarineService::fetchPublicDevices({}, json, settings.store, replying(&log, "[]")));
              }),
              text)
        << json.toStdString();
    // A rejected document must not lead to any client being made.
    EXPECT_EQ(log.created, 0) << json.toStdString();
  }
}

TEST(FetchPublicDevices, AsksTheLowestLighthouseAsTheDeviceAndCachesTheList) {
  TempSettings settings;
  ClientLog client;
  QStringList lines;
  const Document reply = {{"data", {kLighthouse, 3, kLaptop}}};
  const PublicDevices devices = async::waitFor(TessarineService::fetchPublicDevices(
      [&](const QString& line) { lines << line; }, config(Document::array({"10.0.0.5", "10.0.0.1"}), R"(k"e\y)", "laptop"), settings.store,
      replying(&client, QByteArray::fromStdString(reply.dump()))));

  EXPECT_EQ(devices, (PublicDevices{kLighthouse, kLaptop}));
  // The parsed list, without the stray 3, is also what lands in the cache in settings.store.
  EXPECT_EQ(ConfigService::loadCachedPublicDevices(settings.store), devices);
  EXPECT_EQ(client.created, 1);
  EXPECT_TRUE(client.acceptAnyCertificate);
  // The scheme and port 4222 are fixed. The device name becomes the user and the API key the
  // password.
  EXPECT_EQ(client.url, "nats://10.0.0.1:4222");
  EXPECT_EQ(client.options.user, "laptop");
  EXPECT_EQ(client.options.password, R"(k"e\y)");
  EXPECT_FALSE(client.options.verbose);
  EXPECT_TRUE(client.options.headers);
  EXPECT_EQ(client.options.protocol, 1);
  // The 4s connect timeout and 8s reply timeout are expected as fixed values.
  EXPECT_EQ(client.options.connectTimeout, 4s);
  EXPECT_EQ(client.subject, "orlimo._global_.tessarine.public-devices");
  EXPECT_TRUE(client.payload.isEmpty());
  EXPECT_EQ(client.replyTimeout, 8s);
  EXPECT_EQ(client.closed, 1);
  // The count in the last line is of kept records: two, though the reply held three entries.
  EXPECT_EQ(lines, (QStringList{"Connecting to lighthouse NATS at 10.0.0.1:4222",
                                "Requesting device list from orlimo._global_.tessarine.public-devices",
                                "Received 2 devices from NATS"}));
}

TEST(FetchPublicDevices, ConnectsToTheBareAddressOfAHostWrittenWithSpacesOrIPv6) {
  TempSettings settings;
  ClientLog client;
  // The URL uses the trimmed host.
  async::waitFor(TessarineService::fetchPublicDevices({}, config(Document::array({" 10.0.0.7 "})), settings.store, replying(&client, "[]")));
  EXPECT_EQ(client.url, "nats://10.0.0.7:4222");
  async::waitFor(TessarineService::fetchPublicDevices({}, config(Document::array({"fd00::1"})), settings.store, replying(&client, "[]")));
  // The IPv6 host is bracketed so that its colons are not read as the port separator.
  EXPECT_EQ(client.url, "nats://[fd00::1]:4222");
}

TEST(FetchPublicDevices, EmptyOrMalformedRepliesLeaveTheCache) {
  TempSettings settings;
  // Seeded so the test can see that the cache survives both fetches.
  ConfigService::saveCachedPublicDevices(settings.store, {kLaptop});
  ClientLog client;

  // A list with no objects in it gives an empty result, and that empty result does not replace the
  // cached kLaptop.
  EXPECT_EQ(async::waitFor(TessarineService::fetchPublicDevices({}, config(Document::array({"10.0.0.1"})), settings.store,
                                                                replying(&client, R"({"data":[1,2]})"))),
            PublicDevices{});
  EXPECT_EQ(ConfigService::loadCachedPublicDevices(settings.store), PublicDevices{kLaptop});

  EXPECT_EQ(failureOf([&] {
              async::waitFor(TessarineService::fetchPublicDevices({}, config(Document::array({"10.0.0.1"})), settings.store,
                                                                  replying(&client, R"({"data":null})")));
            }),
            "Malformed device list reply from lighthouse (\"data\" is null)");
  EXPECT_EQ(ConfigService::loadCachedPublicDevices(settings.store), PublicDevices{kLaptop});
  // One log spans both fetches, so a count of two shows that the failed fetch closed its client as
  // well.
  EXPECT_EQ(client.closed, 2);  // closed after the failure too
}

// A reply the app cannot take whole fails the fetch with what is wrong with it, and nothing of
// it reaches the cache.
TEST(FetchPublicDevices, RepliesThatCannotBeTakenWholeFailClearlyAndLeaveTheCache) {
  // Builds a valid JSON array of just over 9 MiB. Each octet stays below 250 through i % 250 and i
  // / 250 % 250, and the loop stops at the first append past 9 * 1024 * 1024 characters, so the
  // size reads 9.0 MiB against the 8 MiB limit.
  std::string large = "[";
  for (int i = 0; large.size() < 9 * 1024 * 1024; ++i) {  // 100k devices, as a large mesh publishes them
    large += (i ? "," : "") + Document{{"ip", "10.42." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250)},
                                       {"name", "device-" + std::to_string(i)}, {"user", "someone"}}.dump();
  }
  large += "]";
  // In the first reply the literal is split after \xFF so that the hex escape ends there rather
  // than swallowing the b. 2^64 in the third is one past the largest unsigned 64-bit value.
  const struct {
    const char* what;
    QByteArray reply;
    std::string failure;
  } cases[] = {
      {"invalid UTF-8 in a name", "[{\"ip\":\"10.42.0.5\",\"name\":\"a\xFF" "b\"}]",
       "Device list reply from lighthouse is not valid UTF-8 text"},
      {"a valid but oversized list", QByteArray::fromStdString(large),
       "Device list reply from lighthouse is too large (9.0 MiB; at most 8 MiB)"},
      {"an integer beyond 64 bits", R"([{"ip":"10.42.0.5","orlimoNode":18446744073709551616}])",
       "Malformed device list reply from lighthouse (not JSON)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempSettings settings;
    ConfigService::saveCachedPublicDevices(settings.store, {kLaptop});
    ClientLog client;
    EXPECT_EQ(failureOf([&] {
                async::waitFor(TessarineService::fetchPublicDevices({}, config(Document::array({"10.0.0.1"})), settings.store,
                                                                    replying(&client, c.reply)));
              }),
              c.failure);
    EXPECT_EQ(ConfigService::loadCachedPublicDevices(settings.store), PublicDevices{kLaptop});
    // Each case gets a new log and expects exactly one close, even though the fetch fails.
    EXPECT_EQ(client.closed, 1);
  }
}

}  // namespace
