#pragma once

#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/settings_store.h"

// The running version of the app and the check, once per start, whether a newer one is
// published on the update server. Static operations only.
class VersionService {
 public:
  // The whole request for the published version, from sending to the last byte.
  static constexpr std::chrono::milliseconds kRequestTimeout{10000};
  // The version file is a few bytes; a server that sends more is not serving one.
  static constexpr qint64 kMaxVersionFileBytes = 64 * 1024;
  static inline const QString kDefaultUpdateServer = QStringLiteral("https://orlimo.cloud");
  static inline const QString kVersionFilePath = QStringLiteral("/app-version.txt");
  static inline const QString kVersionAsset = QStringLiteral("version.txt");

  struct CheckOptions {
    QString assetsDirectory;  // where version.txt is
    QString updateServer;     // e.g. https://orlimo.cloud
    std::chrono::milliseconds timeout = kRequestTimeout;
  };

  // The installed asset folder and the update server stored in the settings (or the default).
  static CheckOptions defaultCheckOptions(const SettingsStore& store);
  // The update server's address from the settings; the default when none is stored or it
  // cannot be read.
  static QString updateServer(const SettingsStore& store);
  // The address of the version file on `updateServer`. Throws std::invalid_argument for an
  // address that is not an https URL with a host (plain http is taken only for this machine).
  static QUrl versionFileUrl(const QString& updateServer);

  // The running version: version.txt in the asset folder, trimmed; "0.0.0" when unreadable.
  static QCoro::Task<QString> getCurrentVersion(QString assetsDirectory);
  // -1, 0 or 1 as `a` is older than, the same as or newer than `b`. Throws
  // std::invalid_argument("Invalid version format: <text>") for a text that is not a version.
  static int compareVersions(const QString& a, const QString& b);
  // The newer published version, or nothing. Never throws; reports on the console.
  static QCoro::Task<std::optional<QString>> checkForUpdate(CheckOptions options);

 private:
  // Major, minor and patch, each as its decimal digits without leading zeros ("0" for zero):
  // numbers of any size, compared without overflow.
  using Version = std::array<QString, 3>;

  static QCoro::Task<std::optional<QString>> fetchLatestVersion(QUrl url, std::chrono::milliseconds timeout);
  static Version parseVersion(const QString& text);
};
