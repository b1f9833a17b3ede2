#include "services/version_service.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>

#include "console.h"
#include "platform/app_paths.h"
#include "services/settings_keys.h"

namespace {

// Qt objects that may still be inside one of their own signals when the awaiting coroutine
// ends are deleted from the event loop.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

VersionService::CheckOptions VersionService::defaultCheckOptions(const SettingsStore& store) {
  return CheckOptions{app_paths::assetsDirectory(), updateServer(store), kRequestTimeout};
}

QString VersionService::updateServer(const SettingsStore& store) {
  try {
    const std::optional<QString> stored = store.readText(settings_keys::kUpdateServer);
    if (stored && !stored->trimmed().isEmpty()) return stored->trimmed();
  } catch (const std::exception&) {
    // A key of another type counts as unset.
  }
  return kDefaultUpdateServer;
}

QUrl VersionService::versionFileUrl(const QString& updateServer) {
  QUrl url(updateServer.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool allowed = scheme == QStringLiteral("https") ||
                       (scheme == QStringLiteral("http") && isLoopbackHost(url.host()));
  if (!url.isValid() || url.host().isEmpty() || !allowed) {
    throw std::invalid_argument(
        QStringLiteral("Invalid update server address: %1 (expected https://host)").arg(updateServer).toStdString());
  }
  url.setPath(kVersionFilePath);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

QCoro::Task<QString> VersionService::getCurrentVersion(QString assetsDirectory) {
  QFile file(QDir(assetsDirectory).filePath(kVersionAsset));
  if (!file.open(QIODevice::ReadOnly)) co_return QStringLiteral("0.0.0");
  const QByteArray content = file.read(kMaxVersionFileBytes);
  if (file.error() != QFileDevice::NoError) co_return QStringLiteral("0.0.0");
  co_return QString::fromUtf8(content).trimmed();
}

QCoro::Task<std::optional<QString>> VersionService::fetchLatestVersion(QUrl url, std::chrono::milliseconds timeout) {
  try {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager());
    QNetworkRequest request(url);
    // The transfer time-out only measures silence; the whole exchange has its own deadline.
    request.setTransferTimeout(0);
    QNetworkReply* reply = manager->get(request);  // owned by the manager
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
      if (received > kMaxVersionFileBytes) reply->abort();
    });
    deadline.start(timeout);
    co_await qCoro(reply).waitForFinished();
    deadline.stop();
    if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return std::nullopt;
    const QString text = QString::fromUtf8(reply->readAll()).trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
  } catch (...) {
    co_return std::nullopt;
  }
}

std::array<int, 3> VersionService::parseVersion(const QString& text) {
  const auto invalid = [&text] {
    return std::invalid_argument(QStringLiteral("Invalid version format: %1").arg(text).toStdString());
  };
  static const QRegularExpression suffixStart(QStringLiteral("[-+ ]"));
  QString core = text.trimmed();
  const qsizetype cut = core.indexOf(suffixStart);
  if (cut >= 0) core.truncate(cut);
  const QStringList parts = core.split(QLatin1Char('.'));
  if (parts.isEmpty() || parts.size() > 3) throw invalid();
  std::array<int, 3> numbers{0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    // Digits only: toInt alone would also take a sign.
    bool ok = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    const int value = ok ? part.toInt(&ok) : 0;
    if (!ok) throw invalid();
    numbers[static_cast<size_t>(i)] = value;
  }
  return numbers;
}

int VersionService::compareVersions(const QString& a, const QString& b) {
  const std::array<int, 3> left = parseVersion(a);
  const std::array<int, 3> right = parseVersion(b);
  for (size_t i = 0; i < 3; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

QCoro::Task<std::optional<QString>> VersionService::checkForUpdate(CheckOptions options) {
  try {
    console::printLine(QStringLiteral("Checking for updates..."));
    const QString running = co_await getCurrentVersion(options.assetsDirectory);
    const QUrl url = versionFileUrl(options.updateServer);
    const std::optional<QString> latest = co_await fetchLatestVersion(url, options.timeout);
    console::printLine(QStringLiteral("Current version: ") + running);
    console::printLine(QStringLiteral("Latest version: ") + latest.value_or(QStringLiteral("unknown")));
    if (latest && compareVersions(running, *latest) == -1) co_return latest;
    co_return std::nullopt;
  } catch (const std::exception& e) {
    console::printLine(QStringLiteral("Error checking for updates: ") + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  } catch (...) {
    console::printLine(QStringLiteral("Error checking for updates: unknown error"));
    co_return std::nullopt;
  }
}
