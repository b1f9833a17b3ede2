#include "desktop/local_only_network.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QTimer>

namespace {

// The answer to a request that is not made: it fails at once, as a reply from a server that
// refused would, and reports it from the event loop as a real reply does.
class RefusedReply : public QNetworkReply {
 public:
  RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
      : QNetworkReply(parent) {
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    setError(ContentAccessDenied, QStringLiteral("The app loads nothing from %1").arg(request.url().scheme() + ':'));
    open(QIODevice::ReadOnly);
    setFinished(true);
    QTimer::singleShot(0, this, [this] {
      emit errorOccurred(ContentAccessDenied);
      emit finished();
    });
  }
  void abort() override {}
  qint64 bytesAvailable() const override { return 0; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
};

QString canonicalFolder(const QString& folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (canonical.isEmpty()) return {};
  return canonical.endsWith(u'/') ? canonical : canonical + u'/';
}

}  // namespace

LocalOnlyNetworkAccessManager::LocalOnlyNetworkAccessManager(QString appFolder, QObject* parent)
    : QNetworkAccessManager(parent), appFolder_(canonicalFolder(appFolder)) {}

bool LocalOnlyNetworkAccessManager::allows(const QUrl& url) const {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("qrc")) return true;
  // A file: URL with a host names a share on another machine.
  if (scheme != QLatin1String("file") || !url.host().isEmpty() || appFolder_.isEmpty()) return false;
  const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
  return !path.isEmpty() && path.startsWith(appFolder_);
}

QNetworkReply* LocalOnlyNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                            QIODevice* outgoingData) {
  if (op == GetOperation && allows(request.url())) return QNetworkAccessManager::createRequest(op, request, outgoingData);
  return new RefusedReply(op, request, this);
}

LocalOnlyNetworkFactory::LocalOnlyNetworkFactory(QString appFolder) : appFolder_(std::move(appFolder)) {}

QNetworkAccessManager* LocalOnlyNetworkFactory::create(QObject* parent) {
  return new LocalOnlyNetworkAccessManager(appFolder_, parent);
}

namespace desktop {

void keepOffTheNetwork(QQmlEngine& engine) {
  // The engine does not own its factory; one serves every engine of the process.
  static LocalOnlyNetworkFactory factory(QCoreApplication::applicationDirPath());
  engine.setNetworkAccessManagerFactory(&factory);
}

}  // namespace desktop
