// The decoding of the background service's replies, through the one routine every request takes:
// whatever a reply holds, the request gives its object or a ServiceRequestError, and the pairing
// secret survives in neither, nor in the diagnostic lines, wherever the reply carried it.
//
// An input is the reply, as text: its status on the first line, the secret on the second (cut to
// letters and digits, the secret's own alphabet, and to 4 to 32 of them, so that it is not a
// part of the app's own words), the Content-Type on the third, then the body.
#include <QCoreApplication>
#include <QList>
#include <cstdio>
#include <cstdlib>

#include "async/wait_for.h"
#include "console.h"
#include "errors.h"
#include "fuzz_support.h"
#include "platform/qprocess_runner.h"
#include "platform/settings_store.h"
#include "reply_server.h"
#include "services/desktop_vpn_service.h"
#include "services/settings_keys.h"

using namespace std::chrono_literals;

namespace {

// Every diagnostic line begins with the app's own words.
const QByteArray kLogPrefix = "[DesktopVpnService] ";

class MemorySettingsStore final : public SettingsStore {
 public:
  SettingsValues values() const override { return values_; }
  void update(const Change& change) override {
    SettingsValues changed = values_;
    change(changed);
    values_ = std::move(changed);
  }
  QCoro::Task<void> updateAsync(Change change) override {
    update(change);
    co_return;
  }

 private:
  SettingsValues values_;
};

struct Reply {
  int status = 200;
  QString secret;
  QByteArray contentType;
  QByteArray body;
};

Reply replyOf(const QByteArray& input) {
  QList<QByteArray> lines = input.split('\n');
  while (lines.size() < 4) lines.append(QByteArray());
  Reply reply;
  bool ok = false;
  reply.status = lines[0].trimmed().toInt(&ok);
  if (!ok || reply.status < 200 || reply.status > 599) reply.status = 200;
  for (const char c : lines[1]) {
    if (reply.secret.size() < 32 && QChar::isLetterOrNumber(static_cast<uchar>(c)) && static_cast<uchar>(c) < 0x80) {
      reply.secret += QLatin1Char(c);
    }
  }
  if (reply.secret.size() < 4) reply.secret += QStringLiteral("Pq7x").left(4 - reply.secret.size());
  reply.contentType = lines[2];
  const qsizetype bodyStart = lines[0].size() + lines[1].size() + lines[2].size() + 3;
  reply.body = input.mid(std::min(bodyStart, input.size()));
  return reply;
}

// No text of the document, key or value, holds the secret. (Numbers are no text: the secret is 32
// letters and digits, which no number of the service's replies is written as.)
void checkMasked(const Document& node, const std::string& secret) {
  if (node.is_string()) {
    fuzz::check(node.get_ref<const std::string&>().find(secret) == std::string::npos,
                "the secret survives in a text of the reply: " + node.get<std::string>());
  } else if (node.is_array()) {
    for (const Document& item : node) checkMasked(item, secret);
  } else if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      fuzz::check(key.find(secret) == std::string::npos, "the secret survives in a key of the reply: " + key);
      checkMasked(value, secret);
    }
  }
}

// The diagnostic lines of one request, kept in memory.
class ConsoleCapture {
 public:
  ConsoleCapture() : stream_(open_memstream(&text_, &size_)) { console::setOutput(stream_); }
  ~ConsoleCapture() { std::free(text_); }
  std::string finish() {
    console::setOutput(nullptr);
    std::fclose(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

struct Stand {
  int argc = 1;
  char name[16] = "service_reply";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
  ReplyServer server;
  QProcessRunner runner;  // requests start no programs; the client only needs one to exist
};

Stand& stand() {
  static Stand* const stand = new Stand;  // lives to the end of the process, as the app object does
  return *stand;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Reply reply = replyOf(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  const std::string secret = reply.secret.toStdString();
  Stand& s = stand();
  s.server.setReply(reply.status, reply.contentType, reply.body);

  MemorySettingsStore store;
  store.write(settings_keys::kServiceSecret, reply.secret);
  DesktopVpnServiceOptions options;
  options.baseUrl = s.server.baseUrl().toString();
  options.requestTimeout = 20s;
  DesktopVpnService service(store, s.runner, options);
  service.useStoredSecret();

  ConsoleCapture console;
  try {
    const Document decoded = async::waitFor(service.sendRequest(QStringLiteral("get"), QStringLiteral("/status")));
    fuzz::check(reply.status == 200, "a reply of status " + std::to_string(reply.status) + " was taken as success");
    fuzz::check(decoded.is_object(), "the decoded reply is no object");
    checkMasked(decoded, secret);
  } catch (const ServiceRequestError& error) {
    std::string message = error.message();
    // The fixed words before a network error's reason are the app's own, not the reply's.
    const std::string networkPrefix = "Failed to communicate with service: ";
    if (error.code() == "NETWORK_ERROR" && message.starts_with(networkPrefix)) message.erase(0, networkPrefix.size());
    fuzz::check(error.code() == "REQUEST_FAILED" || error.code() == "NETWORK_ERROR", "an error code " + error.code());
    // ... and so is the text for a refusal without a message.
    if (error.code() == "REQUEST_FAILED" && message == "Unknown error") message.clear();
    fuzz::check(message.find(secret) == std::string::npos, "the secret survives in the error: " + error.message());
  } catch (const std::exception& error) {
    fuzz::fail(std::string("the request let an error other than ServiceRequestError through: ") + error.what());
  }
  const std::string lines = console.finish();
  for (const QByteArray& line : QByteArray::fromStdString(lines).split('\n')) {
    const QByteArray text = line.startsWith(kLogPrefix) ? line.mid(kLogPrefix.size()) : line;
    fuzz::check(!text.contains(secret.c_str()), "the secret survives in the diagnostic lines:\n" + lines);
  }
  return 0;
}
