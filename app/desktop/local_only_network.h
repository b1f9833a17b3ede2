#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>

class QQmlEngine;

// The QML engine's network access, which loads only the app's own files: qrc: resources and
// file: URLs inside the program's folder. The screens show text from peers; should any of it
// ever be read as markup, an image or a link named in it must not make the app contact an
// address the peer chose, nor read the user's files.
class LocalOnlyNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  explicit LocalOnlyNetworkAccessManager(QString appFolder, QObject* parent = nullptr);

  // qrc:, and file: naming an existing file inside the app's folder (links resolved first).
  bool allows(const QUrl& url) const;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

 private:
  QString appFolder_;  // canonical, with a trailing '/'
};

// Makes a LocalOnlyNetworkAccessManager for each thread of the engine that asks for one.
class LocalOnlyNetworkFactory : public QQmlNetworkAccessManagerFactory {
 public:
  explicit LocalOnlyNetworkFactory(QString appFolder);
  QNetworkAccessManager* create(QObject* parent) override;

 private:
  const QString appFolder_;
};

namespace desktop {

// Gives the engine the local-only network access for the program's folder. Call it before the
// engine loads anything.
void keepOffTheNetwork(QQmlEngine& engine);

}  // namespace desktop
