/*
 * Test servers for the NATS client: a real nats-server with fixed users and optional TLS from a
 * fresh self-signed certificate, a responder answering device-list requests through it, and a
 * scripted TCP server that feeds each connection's received bytes to a script. NatsServer records
 * failures in error_ instead of throwing and reads its port from the server's log;
 * runEventLoopUntil drives Qt events while a test waits.
 */
#include "support/nats_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "services/tessarine_service.h"

namespace {

constexpr auto kStartLimit = std::chrono::seconds(15);

// A double-quoted string of the server's configuration language.
QString quoted(const QString& text) {
  QString escaped = text;
  escaped.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
  return '"' + escaped + '"';
}

// A single-quoted string is taken as written, backslashes and double quotes included.
QString raw(const QString& text) {
  // Nothing is escaped inside single quotes, so the text must not hold one.
  Q_ASSERT(!text.contains('\''));
  return '\'' + text + '\'';
}

QString deviceUser(const QString& user, const QString& password) {
  // Devices may publish only on the device-list subject and subscribe only to inboxes; the raw
  // password keeps backslashes and double quotes unchanged.
  return QStringLiteral(
             "    {user: %1, password: %2, permissions: {publish: {allow: [%3]}, subscribe: {allow: [\"_INBOX.>\"]}}}\n")
      .arg(quoted(user), raw(password), quoted(TessarineService::kDevicesSubject));
}

bool makeCertificate(const QString& dir, QString* error) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                 "-subj", "/CN=lighthouse.test", "-keyout", QDir(dir).filePath("key.pem"), "-out",
                 QDir(dir).filePath("cert.pem")});
  if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
    *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
    return false;
  }
  return true;
}

}  // namespace

bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!done() && !deadline.hasExpired()) {
    // Waits at most 20 ms per pass, so the deadline is checked even when no event comes.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  // Checked again so that a condition met at the deadline still counts.
  return done();
}

// ---- NatsServer ----

NatsServer::NatsServer(Transport transport, QHostAddress address) : address_(std::move(address)) {
  QString config = QStringLiteral("listen: \"%1:-1\"\nauthorization {\n  users: [\n").arg(address_.toString());
  config += deviceUser(kDeviceUser, kDevicePassword);
  config += deviceUser(kQuotedUser, kQuotedPassword);
  // The responder mirrors a device: it publishes only to inboxes and subscribes to the device-list
  // subject.
  config += QStringLiteral(
                "    {user: %1, password: %2, permissions: {publish: {allow: [\"_INBOX.>\"]}, subscribe: {allow: [%3]}}}\n")
                .arg(quoted(kResponderUser), quoted(kResponderPassword), quoted(TessarineService::kDevicesSubject));
  config += QStringLiteral("  ]\n}\n");
  if (transport == Transport::TlsRequired) {
    // On failure error_ holds openssl's message and no server starts.
    if (!makeCertificate(dir_.path(), &error_)) return;
    config += QStringLiteral("tls {\n  cert_file: %1\n  key_file: %2\n}\n")
                  .arg(quoted(dir_.filePath("cert.pem")), quoted(dir_.filePath("key.pem")));
  }
  const QString configPath = dir_.filePath("nats.conf");
  QFile file(configPath);
  if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
    error_ = QStringLiteral("cannot write ") + configPath;
    return;
  }
  file.close();

  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QStringLiteral("nats-server"), {"-c", configPath});
  if (!process_.waitForStarted(10000)) {
    error_ = QStringLiteral("nats-server does not start: ") + process_.errorString();
    return;
  }
  // The server logs the port it chose for "-1".
  const QRegularExpression listening(QStringLiteral("Listening for client connections on %1:(\\d+)")
                                         .arg(QRegularExpression::escape(address_.toString())));
  QByteArray log;
  QDeadlineTimer deadline(kStartLimit);
  // Ends early if the server exits, for instance on a bad config.
  while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
    process_.waitForReadyRead(100);
    log += process_.readAll();
    // The whole log is matched on each pass, since a line can arrive in pieces.
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
    if (match.hasMatch() && log.contains("Server is ready")) {
      port_ = static_cast<quint16>(match.captured(1).toUInt());
      return;
    }
  }
  error_ = QStringLiteral("nats-server did not become ready: ") + QString::fromUtf8(log + process_.readAll());
}

NatsServer::~NatsServer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

// ---- DeviceListResponder ----

QCoro::Task<void> DeviceListResponder::start(QString serverUrl) {
  client_.setAcceptAnyCertificate(true);
  NatsConnectOptions options;
  options.user = NatsServer::kResponderUser;
  options.password = NatsServer::kResponderPassword;
  co_await client_.connect(serverUrl, options);
  client_.subscribe(TessarineService::kDevicesSubject, [this](const NatsMessage& message) {
    ++requests_;
    // Each request is counted, but only those with a reply subject get an answer, and only once a
    // reply is set.
    if (reply_ && !message.replyTo.isEmpty()) client_.publish(QString::fromUtf8(message.replyTo), {}, *reply_);
  });
  // The flush makes sure the server has the subscription before start finishes.
  co_await client_.flush(std::chrono::seconds(5));
}

// ---- ScriptedServer ----

ScriptedServer::ScriptedServer(QByteArray greeting, Script script)
    : greeting_(std::move(greeting)), script_(std::move(script)) {
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++accepted_;
      lastReceived_.clear();
      connections_.push_back({socket, {}});
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
        // The script sees all the bytes this connection has sent so far, not only the new chunk.
        for (Connection& connection : connections_) {
          if (connection.socket != socket) continue;
          connection.received += socket->readAll();
          lastReceived_ = connection.received;
          if (script_) script_(*socket, connection.received);
          return;
        }
      });
      QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
        // Deleted later because the socket is still emitting its own signal.
        std::erase_if(connections_, [socket](const Connection& c) { return c.socket == socket; });
        socket->deleteLater();
      });
      if (!greeting_.isEmpty()) socket->write(greeting_);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  for (Connection& connection : connections_) {
    // Signals are cut first, so the disconnected handler cannot erase from the list during this
    // loop or delete the socket again.
    QObject::disconnect(connection.socket, nullptr, nullptr, nullptr);
    connection.socket->abort();
    delete connection.socket;
  }
}

bool ScriptedServer::waitUntilAllClosed(std::chrono::milliseconds limit) {
  return runEventLoopUntil([this] { return connections_.empty(); }, limit);
}
