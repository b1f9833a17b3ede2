/*
 * Finds the running version from an asset file, fetches the latest from the update server's
 * version file, and compares them. checkForUpdate chains these steps: local version, URL from the
 * stored or default server, fetch, compare. It returns the latest version only when the running
 * one is older, and nullopt otherwise, including on any error. Versions are held as up to three
 * digit strings, so comparison never converts them to integers.
 */
#include "services/version_service.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

#include "console.h"
#include "net/http_exchange.h"
#include "platform/app_paths.h"
#include "services/settings_keys.h"

namespace {

// Host names are not resolved. Only "localhost", matched case-insensitively, or a literal loopback
// address counts.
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
    // The stored value is used trimmed. A missing, blank or unreadable value falls back to the
    // default.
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
  // Any path, query or fragment in the setting is replaced, so the URL always names the version
  // file.
  url.setPath(kVersionFilePath);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

QCoro::Task<QString> VersionService::getCurrentVersion(QString assetsDirectory) {
  QFile file(QDir(assetsDirectory).filePath(kVersionAsset));
  // A missing or unreadable file gives "0.0.0", so any valid non-zero latest version counts as
  // newer.
  if (!file.open(QIODevice::ReadOnly)) co_return QStringLiteral("0.0.0");
  const QByteArray content = file.read(kMaxVersionFileBytes);
  if (file.error() != QFileDevice::NoError) co_return QStringLiteral("0.0.0");
  // The text is not validated here. A malformed version only throws later, in compareVersions.
  co_return QString::fromUtf8(content).trimmed();
}

QCoro::Task<std::optional<QString>> VersionService::fetchLatestVersion(QUrl url, std::chrono::milliseconds timeout) {
  try {
    net::HttpRequest request;
    request.url = std::move(url);
    request.timeLimit = timeout;
    request.maxBodyBytes = kMaxVersionFileBytes;
    request.followRedirects = true;
    const net::HttpReply reply = co_await net::exchange(std::move(request));
    // Only status 200 with a non-blank body yields a version. Any other status, and any exception,
    // give nullopt.
    if (reply.status != 200) co_return std::nullopt;
    const QString text = QString::fromUtf8(reply.body).trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    co_return text;
  } catch (...) {
    co_return std::nullopt;
  }
}

VersionService::Version VersionService::parseVersion(const QString& text) {
  const auto invalid = [&text] {
    return std::invalid_argument(QStringLiteral("Invalid version format: %1").arg(text).toStdString());
  };
  static const QRegularExpression suffixStart(QStringLiteral("[-+ ]"));
  QString core = text.trimmed();
  // Everything from the first '-', '+' or space is ignored. For example, "1.2.3-beta" becomes
  // "1.2.3".
  const qsizetype cut = core.indexOf(suffixStart);
  if (cut >= 0) core.truncate(cut);
  const QStringList parts = core.split(QLatin1Char('.'));
  // More than three parts are rejected. Fewer are padded with "0", so "2" becomes {"2","0","0"}.
  if (parts.isEmpty() || parts.size() > 3) throw invalid();
  Version numbers{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString part = parts[i].trimmed();
    // Digits only (no sign), of any length: a number is kept as its digits, without leading
    // zeros, so that no size of number overflows.
    const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
      return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!digits) throw invalid();
    qsizetype firstSignificant = 0;
    while (firstSignificant < part.size() - 1 && part[firstSignificant] == QLatin1Char('0')) ++firstSignificant;
    numbers[static_cast<size_t>(i)] = part.mid(firstSignificant);
  }
  return numbers;
}

int VersionService::compareVersions(const QString& a, const QString& b) {
  const Version left = parseVersion(a);
  const Version right = parseVersion(b);
  for (size_t i = 0; i < left.size(); ++i) {
    // Without leading zeros, the longer number is the larger; equally long ones compare digit by digit.
    const int order = left[i].size() != right[i].size() ? (left[i].size() < right[i].size() ? -1 : 1)
                                                         : left[i].compare(right[i]);
    if (order != 0) return order < 0 ? -1 : 1;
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
    // Only a strictly older running version reports an update. An unparseable version throws and
    // ends in the handler below.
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
