#include "platform/linux/local_socket_single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include "console.h"

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kLockTimeoutMs = 3000;
// A request is one short line; anything longer is not ours.
constexpr qint64 kMaxRequestBytes = 64;

}  // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(QString directory) : directory_(std::move(directory)) {
  if (directory_.isEmpty()) directory_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::socketPath() const {
  return QDir(directory_).filePath(QStringLiteral("orlimo-doduz.instance"));
}

bool LocalSocketSingleInstance::askRunningCopy() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(kShowRequest);
  socket.waitForBytesWritten(kConnectTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool LocalSocketSingleInstance::claim(std::function<void()> onShowRequested) {
  QDir().mkpath(directory_);
  // Two copies started at the same moment must not both find no one and both listen.
  QLockFile lock(socketPath() + QStringLiteral(".lock"));
  // Held until claim() returns; a lock left by a copy that died is taken over.
  lock.setStaleLockTime(0);
  lock.tryLock(kLockTimeoutMs);

  if (askRunningCopy()) return false;

  // Nobody answers: whatever socket file is there was left by a copy that ended abruptly.
  QLocalServer::removeServer(socketPath());
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath())) {
    // The app still starts; later copies will then start as well.
    console::printLine(QStringLiteral("Single instance: cannot listen on %1: %2").arg(socketPath(), server_->errorString()));
    server_.reset();
    return true;
  }

  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, onShowRequested] {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
      QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
      QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, onShowRequested] {
        if (connection->bytesAvailable() > kMaxRequestBytes) {
          connection->abort();
          return;
        }
        if (!connection->canReadLine()) return;
        const QByteArray request = connection->readLine();
        connection->disconnectFromServer();
        if (request == kShowRequest && onShowRequested) onShowRequested();
      });
    }
  });
  return true;
}
