// Hostile and broken requests against the background service, over raw sockets: each gets a
// clear JSON error, and none of them holds up or breaks the service for others.
#include <QTcpSocket>

#include "http/http_server.h"
#include "service_fixture.h"

using namespace service_test;

namespace {

// A status of 0 and a null body mean the bytes did not form an HTTP/1.1 reply with a complete
// head.
struct RawReply {
  int status = 0;
  Json body;
};

class ServiceHttpTest : public ServiceFixture {
 protected:
  DaemonSettings daemonSettings() override {
    DaemonSettings s = ServiceFixture::daemonSettings();
    // Both timeouts come from receiveTimeout(), so a subclass changes one value to get slow-client
    // behaviour.
    s.http.receiveTimeout = receiveTimeout();
    s.http.headTimeout = receiveTimeout();
    // Four connections is the room the eviction and refusal tests fill exactly.
    s.http.maxConnections = 4;
    return s;
  }
  // Long enough that no test's own requests run into it on a loaded machine.
  virtual std::chrono::milliseconds receiveTimeout() const { return 60s; }

  // The socket is returned even when it never connected; in that case a test failure has already
  // been recorded.
  std::unique_ptr<QTcpSocket> open() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), daemon->port());
    // Connected, or already answered and closed by the service.
    EXPECT_TRUE(waitUntil([&] {
      // The service may answer and close before the connected state is ever observed, for example
      // when it refuses a connection because the room is full, so bytes already waiting also count
      // as ready.
      return socket->state() == QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0;
    }));
    return socket;
  }

  // Reads until the service closes the connection; the reply's status and JSON body.
  static RawReply readReply(QTcpSocket& socket, std::chrono::milliseconds limit = 20s) {
    QByteArray bytes;
    // Reading inside the loop drains the socket while it is open, so data is not lost when the
    // peer closes.
    waitUntil([&] {
      bytes += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    }, limit);
    // A last read picks up bytes that arrived together with the close, or after the time limit ran
    // out.
    bytes += socket.readAll();
    RawReply reply;
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (!bytes.startsWith("HTTP/1.1 ") || headEnd < 0) return reply;
    // "HTTP/1.1 " is nine bytes long, so the three status digits start at offset 9: for "HTTP/1.1
    // 404 Not Found" this gives "404".
    reply.status = bytes.mid(9, 3).toInt();
    try {
      // A body that is not JSON leaves the body null instead of failing the helper.
      reply.body = Json::parse(bytes.mid(headEnd + 4).toStdString());
    } catch (const std::exception&) {
    }
    return reply;
  }

  // Each request uses its own connection, and the reply is complete once the service closes it.
  RawReply exchange(const QByteArray& request) {
    auto socket = open();
    socket->write(request);
    return readReply(*socket);
  }

  QByteArray post(const QByteArray& path, const QByteArray& body) {
    // Content-Length is taken from the whole body, so callers that later chop the request send
    // fewer bytes than announced; the slow and busy tests rely on this.
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nx-secret: " + secret.toUtf8() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }

  // Leaving out the secret header is how the 401 cases are built.
  QByteArray get(const QByteArray& target, bool withSecret = true) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + (withSecret ? "x-secret: " + secret.toUtf8() + "\r\n" : "") +
           "\r\n";
  }
};

TEST_F(ServiceHttpTest, BrokenAndHostileRequestsGetClearJsonErrors) {
  const QByteArray auth = "x-secret: " + secret.toUtf8() + "\r\n";
  // The config text opens 100 brackets and closes 100, one level more than any count up to 64, so
  // it trips the nesting limit.
  const QByteArray deep = "{\"config\":\"" + QByteArray(100, '[') + QByteArray(100, ']') + "\"}";
  // The cases show that the secret is checked before routing and before any body is read: an
  // unknown path and a large announced body without the secret both get 401, not 404 or 413.
  const struct {
    const char* what;
    QByteArray request;
    int status;
    const char* message;
  } cases[] = {
      {"no secret", get("/status", false), 401, "Unauthorized: missing or wrong secret"},
      {"no secret, unknown path", get("/etc/passwd", false), 401, "Unauthorized: missing or wrong secret"},
      {"unknown path", get("/nothing"), 404, "Unknown request: GET /nothing"},
      {"wrong method", "DELETE /status HTTP/1.1\r\n" + auth + "\r\n", 405, "Method DELETE is not allowed on /status"},
      {"body not JSON", post("/start", "config=x"), 400, "The request body is not a JSON object"},
      {"config not text", post("/start", R"({"config":{"pki":{}}})"), 400, "\"config\" must be the configuration as text"},
      {"config missing", post("/start", "{}"), 400, "\"config\" must be the configuration as text"},
      {"config YAML", post("/start", R"({"config":"pki: {}"})"), 400,
       "Invalid configuration: config is not a JSON document (the processed configuration document is expected)"},
      {"config a list", post("/start", R"({"config":"[1,2]"})"), 400, "Invalid configuration: config is not a JSON object"},
      {"config too deep", post("/start", deep), 400, "Invalid configuration: config nests deeper than 64 levels"},
      {"unknown setting", get("/config?setting=colour"), 400, "Unknown setting: colour"},
      {"bad setting value", post("/config", R"({"setting":"auto-connect","value":true})"), 400,
       "The auto-connect value must be the text \"true\" or \"false\""},
      {"body over the limit", "POST /start HTTP/1.1\r\n" + auth + "Content-Length: 30000000\r\n\r\n", 413,
       "The request body is larger than 16778240 bytes"},
      {"body without the secret", "POST /start HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n{", 401,
       "Unauthorized: missing or wrong secret"},
      {"chunked body", "POST /start HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411,
       "Chunked request bodies are not accepted; send Content-Length"},
      {"bad length", "POST /start HTTP/1.1\r\n" + auth + "Content-Length: -1\r\n\r\n", 400, "Malformed Content-Length"},
      {"malformed request line", "GET /status\r\n\r\n", 400, "Malformed request line"},
      {"other protocol", "GET /status HTTP/2.0\r\n\r\n", 505, "Only HTTP/1.0 and HTTP/1.1 are spoken here"},
      {"bare LF line ends", "GET /status HTTP/1.1\nHost: localhost\n" + QByteArray(auth).replace("\r\n", "\n") + "\n", 200,
       "disconnected"},
      {"CRLF lines, a bare LF ending the head", "GET /version HTTP/1.1\r\n" + auth + "\n", 200, "12"},
      {"bare CR inside a header", "GET /status HTTP/1.1\r\nX-Smuggle: a\rb\r\n" + auth + "\r\n", 400,
       "Malformed header line"},
      {"head too large", "GET /status HTTP/1.1\r\nX-Pad: " + QByteArray(20000, 'a') + "\r\n\r\n", 431,
       "The request head is larger than 16384 bytes"},
  };
  // Cases run one after another, each on a fresh connection, so one broken request cannot disturb
  // the next.
  for (const auto& c : cases) {
    const RawReply reply = exchange(c.request);
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body.value("message", std::string()), c.message) << c.what << ": " << reply.body.dump();
  }
  // After all that, the service still serves, and no tunnel was started.
  const RawReply status = exchange(get("/status"));
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body["message"], "disconnected");
}

class ServiceSlowClientTest : public ServiceHttpTest {
 protected:
  // This is short enough that the three stalled clients below are cut off well within readReply's
  // 20-second limit.
  std::chrono::milliseconds receiveTimeout() const override { return 1500ms; }
};

TEST_F(ServiceSlowClientTest, SlowClientsAreCutOffWithoutHoldingUpOthers) {
  auto silent = open();                      // connects and says nothing
  auto trickling = open();                   // a head that never ends
  trickling->write("GET /status HTTP/1.1\r\nX-Slow: ");
  auto endlessBody = open();                 // a body shorter than announced
  // Content-Length announces 100 body bytes, but chopping 50 from the end leaves only half the
  // body sent.
  endlessBody->write(post("/start", QByteArray(100, 'x')).chopped(50));

  // Meanwhile another client is served at once.
  const RawReply prompt = exchange(get("/version"));
  EXPECT_EQ(prompt.status, 200);
  EXPECT_EQ(prompt.body["message"], "12");

  // Each stalled client, whether silent, stuck in its head or short of its body, gets the same 408
  // reply.
  for (QTcpSocket* socket : {silent.get(), trickling.get(), endlessBody.get()}) {
    const RawReply reply = readReply(*socket);
    EXPECT_EQ(reply.status, 408);
    EXPECT_EQ(reply.body.value("message", std::string()), "The request did not arrive in time");
  }
}

TEST_F(ServiceHttpTest, WhenTheRoomIsFullTheOldestSilentConnectionMakesWay) {
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  // Four silent connections fill maxConnections exactly.
  for (int i = 0; i < 4; ++i) idle.push_back(open());
  const RawReply served = exchange(get("/status"));
  EXPECT_EQ(served.status, 200);
  // The first one opened is the oldest silent connection, so it is the one evicted to make room
  // for the fifth.
  const RawReply evicted = readReply(*idle.front());
  EXPECT_EQ(evicted.status, 503);
  EXPECT_EQ(evicted.body.value("message", std::string()), "Too many open connections, try again");
  // Index 0 was evicted, so the check starts from 1.
  for (size_t i = 1; i < idle.size(); ++i) EXPECT_EQ(idle[i]->state(), QAbstractSocket::ConnectedState) << i;
}

TEST_F(ServiceHttpTest, WithNoSilentConnectionToGoANewOneIsRefusedAndStillReadsTheReason) {
  // Requests on their way (head in, body not yet) are never cut short to make room.
  std::vector<std::unique_ptr<QTcpSocket>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(open());
    // Each connection sends a complete head but only half its body, so none of them counts as
    // silent.
    busy.back()->write(post("/config", QByteArray(100, ' ')).chopped(50));
  }
  // Waiting until all four are counted ensures the next connection meets a full room.
  ASSERT_TRUE(waitUntil([&] { return daemon->openConnections() == 4; }));
  // The refused client has sent a whole request with a body larger than the socket buffers: it
  // reads the refusal, not a reset.
  const RawReply refused = exchange(post("/start", "{\"config\":\"" + QByteArray(4 << 20, 'x') + "\"}"));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body.value("message", std::string()), "Too many open connections, try again");
  // Destroying the sockets closes the connections.
  busy.clear();  // they hang up: room again
  // Retries until a request is served, since the service notices the closed connections only after
  // some delay.
  EXPECT_TRUE(waitUntil([&] { return exchange(get("/status")).status == 200; }, 20s));
}

TEST(HttpServerTest, ServesLoopbackOnly) {
  // The handler is never reached here; the server is built only to check which addresses it agrees
  // to listen on.
  HttpServer server([](HttpRequest) -> QCoro::Task<HttpResponse> { co_return HttpResponse{}; }, {});
  EXPECT_FALSE(server.listen(QHostAddress(QHostAddress::Any), 0));
  EXPECT_TRUE(server.errorString().contains(QStringLiteral("only loopback")));
  EXPECT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
}

}  // namespace
