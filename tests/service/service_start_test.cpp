// Large /start bodies: the configuration is capped at the app's own limit, and a document of
// several MiB is read while the service goes on answering others.
#include <QTcpSocket>

#include "api/start_request.h"
#include "service_fixture.h"

using namespace service_test;

namespace {

class ServiceStartTest : public ServiceFixture {
 protected:
  // Sends the request; gives the socket, on which the reply arrives.
  std::unique_ptr<QTcpSocket> send(const QByteArray& request) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), daemon->port());
    socket->write(request);
    return socket;
  }
  QByteArray post(const QByteArray& path, const QByteArray& body) const {
    return "POST " + path + " HTTP/1.1\r\nx-secret: " + secret.toUtf8() + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }
  QByteArray get(const QByteArray& path) const { return "GET " + path + " HTTP/1.1\r\nx-secret: " + secret.toUtf8() + "\r\n\r\n"; }
  // The whole reply once the service has closed the connection.
  static QByteArray replyOf(QTcpSocket& socket) {
    QByteArray bytes;
    waitUntil([&] {
      bytes += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    }, 60s);
    return bytes + socket.readAll();
  }
  static QByteArray startBody(const Json& config) {
    Json body;
    body["config"] = config.dump();
    return QByteArray::fromStdString(body.dump());
  }
};

TEST_F(ServiceStartTest, AConfigurationPastTheAppsLimitIsRefused) {
  NebulaNode lighthouse;
  Json config = deviceConfig(lighthouse, workDir.path());
  config["tsrn_note"] = std::string(start_request::kMaxConfigBytes, 'n');
  auto socket = send(post("/start", startBody(config)));
  const QByteArray reply = replyOf(*socket);
  EXPECT_TRUE(reply.startsWith("HTTP/1.1 413 ")) << reply.left(200).toStdString();
  EXPECT_TRUE(reply.contains("The configuration is larger than 8 MiB")) << reply.left(300).toStdString();
  EXPECT_EQ(tunnelStatus(), TunnelRunner::Status::disconnected);
}

TEST_F(ServiceStartTest, ALargeDocumentIsReadWhileOthersAreAnswered) {
  // Just under the limit, in many small pieces (the slowest kind to read), and refused by the
  // policy once read: the service reads it all, but starts no tunnel.
  NebulaNode lighthouse;
  Json config = deviceConfig(lighthouse, workDir.path());
  config["pki"]["cert"] = "/etc/ssl/private/some.crt";
  Json& pieces = config["tsrn_pieces"] = Json::array();
  size_t size = config.dump().size();
  for (int i = 0;; ++i) {
    const size_t piece = Json{{"k", i}}.dump().size() + 1;  // with its comma
    if (size + piece >= static_cast<size_t>(start_request::kMaxConfigBytes)) break;
    pieces.push_back(Json{{"k", i}});
    size += piece;
  }
  ASSERT_LT(config.dump().size(), static_cast<size_t>(start_request::kMaxConfigBytes));
  auto start = send(post("/start", startBody(config)));
  ASSERT_TRUE(start->waitForBytesWritten(30'000) || start->bytesToWrite() == 0);
  waitUntil([&] { return start->bytesToWrite() == 0; }, 30s);

  auto version = send(get("/version"));
  const QByteArray versionReply = replyOf(*version);
  EXPECT_TRUE(versionReply.startsWith("HTTP/1.1 200 ")) << versionReply.toStdString();
  EXPECT_EQ(start->bytesAvailable(), 0) << "the /version reply came first, while the document was being read";

  const QByteArray startReply = replyOf(*start);
  EXPECT_TRUE(startReply.startsWith("HTTP/1.1 400 ")) << startReply.left(300).toStdString();
  EXPECT_TRUE(startReply.contains("pki.cert")) << startReply.left(300).toStdString();
}

}  // namespace
