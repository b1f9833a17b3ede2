// Installation, update and pairing of the background service from the binary shipped with the app.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtGlobal>

#include "async/sleep.h"
#include "error_text.h"
#include "errors.h"
#include "platform/app_paths.h"
#include "platform/native_processor.h"
#include "platform/process_runner.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

namespace {

// Counted as the shipped binary's version when it cannot be read.
constexpr qint64 kFallbackBundledVersion = 12;

#ifdef Q_OS_WIN
// kBinaryOs and kBinarySuffix make up the binary's file name in getTessarineBinary. On Windows
// with an arm64 processor the name is "tessarine-windows-arm64.exe"; on Linux the suffix is empty,
// so the name is "tessarine-linux-amd64".
const QString kBinaryOs = QStringLiteral("windows");
const QString kBinarySuffix = QStringLiteral(".exe");
#else
const QString kBinaryOs = QStringLiteral("linux");
const QString kBinarySuffix;
#endif

// ensureServiceInstalled stores this text in pairingError_ when the probe is rejected, and
// foreignPairingMessage returns it.
const QString kForeignPairingMessage = QStringLiteral(
    "The Tessarine service is running but did not accept this app's credentials (it is paired with another user "
    "account, or its secret file is missing). Re-pair to take ownership of the service - this requires "
    "administrator privileges and will disconnect any other account using it.");

// Surrounding white space is trimmed and the rest is read as base 10. Anything else gives none: "
// 14\n" gives 14, while "14a", an empty text, a fraction or an out-of-range number give none.
std::optional<qint64> parseWholeNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

// The message of a failed install, from what the binary wrote on standard error.
QString installFailureMessage(const QString& standardError) {
  // The checks run in this order and the first match wins, so a text holding both "-60005" and
  // "execution error" gets the first message. Only the last case passes the raw standard error on,
  // and installService masks the secret in it.
  if (standardError.contains(QStringLiteral("-60005"))) {
    return QStringLiteral(
        "Administrator authentication failed. The password dialog may not have appeared properly. Please ensure you "
        "have administrator privileges and try again.");
  }
  if (standardError.contains(QStringLiteral("-128"))) {
    return QStringLiteral("User cancelled the administrator authentication.");
  }
  if (standardError.contains(QStringLiteral("execution error"))) {
    return QStringLiteral(
        "Failed to execute with administrator privileges. This may be due to app sandboxing or security restrictions.");
  }
  return QStringLiteral("Failed to install service: ") + standardError;
}

// How `install` and `update` get the secret. Our Linux binary reads it on its standard input,
// since the arguments of every process are visible to every user of the machine; the Windows
// binary, shipped as it is, takes it as an argument.
struct PairingRun {
  QStringList arguments;
  QByteArray standardInput;
};

// On Windows the secret goes into the argument list and standard input stays empty. Elsewhere only
// "--secret-stdin" is an argument, and the secret is written to standard input with a newline:
// "abc" becomes the bytes "abc\n".
PairingRun pairingRun(const QString& command, const QString& secret) {
#ifdef Q_OS_WIN
  return {{command, QStringLiteral("--secret"), secret}, {}};
#else
  return {{command, QStringLiteral("--secret-stdin")}, secret.toUtf8() + '\n'};
#endif
}

// It is called after each wait in the setup coroutines. The QPointer becomes null once the object
// is destroyed during a wait, and throwing here ends the coroutine before it touches any member of
// the destroyed object.
void throwIfGone(const QPointer<DesktopVpnService>& self) {
  if (!self) throw ServiceFailure("The service client was destroyed while the service was being set up.");
}

}  // namespace

QString DesktopVpnService::foreignPairingMessage() {
  return kForeignPairingMessage;
}

QString DesktopVpnService::currentPlatformDescription() {
  return nativePlatformDescription();
}

// Matching is a case-insensitive substring search, with arm64 checked first. "Linux aarch64" gives
// "arm64", and "Windows x86_64" gives "amd64" ("x64" alone would also match). The error text
// carries the Qt run-time version from qVersion.
QString DesktopVpnService::detectArch(const QString& platformDescription) {
  const QString lower = platformDescription.toLower();
  if (lower.contains(QStringLiteral("arm64")) || lower.contains(QStringLiteral("aarch64"))) return QStringLiteral("arm64");
  if (lower.contains(QStringLiteral("x64")) || lower.contains(QStringLiteral("x86_64"))) return QStringLiteral("amd64");
  throw ServiceFailure(QStringLiteral("Unsupported architecture: no Tessarine service binary is shipped for this platform "
                                      "(Qt %1, \"%2\"). Supported architectures are x64 and arm64.")
                           .arg(QString::fromLatin1(qVersion()), platformDescription)
                           .toStdString());
}

// A platformDescription or resourcesDirectory set in the options takes the place of the detected
// one. Only a regular file is accepted, so a directory with that name fails. ServiceFailure comes
// either from detectArch or for a missing file.
QString DesktopVpnService::getTessarineBinary() {
  const QString arch = detectArch(options_.platformDescription.value_or(currentPlatformDescription()));
  const QString fileName = QStringLiteral("tessarine-") + kBinaryOs + '-' + arch + kBinarySuffix;
  const QString folder = options_.resourcesDirectory.value_or(app_paths::resourcesDirectory());
  const QString path = QDir(folder).filePath(fileName);
  log(QStringLiteral("Looking for tessarine binary at ") + path);
  if (QFileInfo(path).isFile()) return path;
  log(QStringLiteral("Tessarine binary not found at: ") + path);
  throw ServiceFailure(QStringLiteral("Tessarine binary not found at: %1 (expected %2 for %3/%4)")
                           .arg(path, fileName, kBinaryOs, arch)
                           .toStdString());
}

// It waits startupDelay, probes once, then acts on the result. A rejected secret only records the
// pairing state and returns without installing, so repairServicePairing is the way on. A service
// that is down is installed; a running one has its version compared with the shipped binary's.
QCoro::Task<void> DesktopVpnService::ensureServiceInstalled() {
  QPointer<DesktopVpnService> self(this);
  log(QStringLiteral("Ensuring service is installed and up to date..."));
  co_await async::sleepFor(options_.startupDelay);
  throwIfGone(self);
  const ServiceProbeResult probe = co_await probeService();
  throwIfGone(self);
  if (probe == ServiceProbeResult::unauthorized) {
    pairingRejected_ = true;
    pairingError_ = kForeignPairingMessage;
    log(kForeignPairingMessage);
    co_return;
  }
  const qint64 bundled = co_await getBundledServiceVersion();
  throwIfGone(self);
  if (probe == ServiceProbeResult::down) {
    log(QStringLiteral("Service not running, installing..."));
    co_await installService();
    co_return;
  }
  log(QStringLiteral("Service found, checking..."));
  bool reinstall = false;
  try {
    const std::optional<qint64> running = co_await getRunningServiceVersion();
    throwIfGone(self);
    // A running version of none counts as outdated. An equal or newer one is left alone: with
    // bundled 12, running 12 returns here and running 11 is updated.
    if (running && *running >= bundled) {
      log(QStringLiteral("Service is up to date (version: %1)").arg(*running));
      co_return;
    }
    log(QStringLiteral("Service version outdated (running: %1, current: %2), updating...")
            .arg(running ? QString::number(*running) : QStringLiteral("null"))
            .arg(bundled));
    co_await updateService();
  } catch (const std::exception& error) {
    if (!self) throw;
    // A failed update is not the end: installing anew replaces whatever is there.
    log(QStringLiteral("Could not check service version, attempting to reinstall: ") + errorText(error));
    reinstall = true;
  }
  if (reinstall) co_await installService();
}

QCoro::Task<ServiceProbeResult> DesktopVpnService::probeService() {
  // The secret is copied so that logLine and maskSecret can still mask it after the wait, when the
  // object may be gone.
  const QString secret = secret_;
  log(QStringLiteral("Sending req. to service"));
  try {
    co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/status"));
  } catch (const ServiceRequestError& error) {
    // A ServiceRequestError other than REQUEST_FAILED means no usable answer, so the result is
    // down. A REQUEST_FAILED message containing "unauthorized" or "secret", in any case, gives
    // unauthorized. Any other REQUEST_FAILED still proves the service answered, so it counts as
    // running.
    if (error.code() != "REQUEST_FAILED") {
      logLine(QStringLiteral("Service not running or not accessible: ") + errorText(error), secret);
      co_return ServiceProbeResult::down;
    }
    const QString message = maskSecret(QString::fromStdString(error.message()), secret);
    const QString lower = message.toLower();
    if (lower.contains(QStringLiteral("unauthorized")) || lower.contains(QStringLiteral("secret"))) {
      logLine(QStringLiteral("Service is running but rejected our secret: ") + message, secret);
      co_return ServiceProbeResult::unauthorized;
    }
    logLine(QStringLiteral("Service is running but returned an error: ") + message, secret);
    co_return ServiceProbeResult::running;
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Service not running or not accessible: ") + errorText(error), secret);
    co_return ServiceProbeResult::down;
  }
  logLine(QStringLiteral("Service is running."), secret);
  co_return ServiceProbeResult::running;
}

// Any failure, including a reply without a text "message", is logged and gives none. A message
// that is not a whole number also gives none, and ensureServiceInstalled treats that as outdated.
QCoro::Task<std::optional<qint64>> DesktopVpnService::getRunningServiceVersion() {
  const QString secret = secret_;
  try {
    const Document reply = co_await sendRequest(QStringLiteral("GET"), QStringLiteral("/version"));
    const auto message = reply.find("message");
    if (message == reply.end() || !message->is_string()) {
      throw std::runtime_error("the version reply has no text message");
    }
    const QString text = QString::fromStdString(message->get<std::string>());
    logLine(QStringLiteral("Running service version: ") + text, secret);
    co_return parseWholeNumber(text);
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Error getting service version: ") + errorText(error), secret);
  }
  co_return std::nullopt;
}

// The version is read from the last non-blank line of standard output, so "Tessarine\n15\n\n"
// gives 15. A nonzero exit, no output, a non-numeric last line or a thrown error (no binary,
// unsupported processor) all give kFallbackBundledVersion.
QCoro::Task<qint64> DesktopVpnService::getBundledServiceVersion() {
  const QString secret = secret_;
  try {
    const QString binary = getTessarineBinary();
    const QStringList arguments{QStringLiteral("version")};
    // A hung binary must not hold up the start for ever: the version run has a time limit.
    const ProcessOutcome result = co_await runner_.run(binary, arguments, options_.versionRunTimeout);
    if (result.exitCode == 0) {
      QStringList lines;
      for (const QString& piece : result.standardOutput.split('\n')) {
        if (!piece.trimmed().isEmpty()) lines.append(piece.trimmed());
      }
      if (!lines.isEmpty()) {
        if (const std::optional<qint64> version = parseWholeNumber(lines.last())) {
          logLine(QStringLiteral("Bundled service version: %1").arg(*version), secret);
          co_return *version;
        }
      }
    }
    logLine(QStringLiteral("Could not read bundled service version (exit %1), falling back to %2")
                     .arg(result.exitCode)
                     .arg(kFallbackBundledVersion),
                 secret);
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Could not read bundled service version: ") + errorText(error), secret);
  }
  co_return kFallbackBundledVersion;
}

// getTessarineBinary runs before the first wait and may throw. The run has no time limit. Exit
// code 0 only shows the command succeeded; waitForServiceReachable confirms the service actually
// answers. The output logged on failure passes through log, which masks the secret.
QCoro::Task<void> DesktopVpnService::installService() {
  QPointer<DesktopVpnService> self(this);
  const QString binary = getTessarineBinary();
  log(QStringLiteral("Installing tessarine service..."));
  const PairingRun run = pairingRun(QStringLiteral("install"), secret_);
  const ProcessOutcome result = co_await runner_.run(binary, run.arguments, std::nullopt, run.standardInput);
  throwIfGone(self);
  if (result.exitCode != 0) {
    log(QStringLiteral("Installation failed. Exit code: %1").arg(result.exitCode));
    log(QStringLiteral("Stdout: ") + result.standardOutput);
    log(QStringLiteral("Stderr: ") + result.standardError);
    throw ServiceFailure(masked(installFailureMessage(result.standardError)).toStdString());
  }
  log(QStringLiteral("Service install command reported success"));
  co_await waitForServiceReachable();
  throwIfGone(self);
  log(QStringLiteral("Service installed successfully"));
}

// It mirrors installService, but the failure message carries the raw standard error.
// ensureServiceInstalled catches that failure and falls back to a fresh install.
QCoro::Task<void> DesktopVpnService::updateService() {
  QPointer<DesktopVpnService> self(this);
  const QString binary = getTessarineBinary();
  log(QStringLiteral("Updating tessarine service..."));
  const PairingRun run = pairingRun(QStringLiteral("update"), secret_);
  const ProcessOutcome result = co_await runner_.run(binary, run.arguments, std::nullopt, run.standardInput);
  throwIfGone(self);
  if (result.exitCode != 0) {
    const QString message = masked(QStringLiteral("Failed to update service: ") + result.standardError);
    log(message);
    throw ServiceFailure(message.toStdString());
  }
  log(QStringLiteral("Service update command reported success"));
  co_await waitForServiceReachable();
  throwIfGone(self);
  log(QStringLiteral("Service updated successfully"));
}

// The base address and retry pause are copied before the loop. The deadline is checked only after
// a probe, so at least one probe always runs. With the defaults of 20000 ms and 500 ms there are
// at most about 40 pauses. A rejected secret ends the wait at once and sets pairingRejected_.
QCoro::Task<void> DesktopVpnService::waitForServiceReachable() {
  QPointer<DesktopVpnService> self(this);
  const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(options_.reachableTimeout.count());
  const std::chrono::milliseconds retry = options_.reachableRetryInterval;
  const QString baseUrl = options_.baseUrl;
  while (true) {
    const ServiceProbeResult probe = co_await probeService();
    throwIfGone(self);
    if (probe == ServiceProbeResult::running) {
      pairingRejected_ = false;
      co_return;
    }
    if (probe == ServiceProbeResult::unauthorized) {
      pairingRejected_ = true;
      throw ServiceFailure(
          "The Tessarine service is running but rejected this app's credentials. Use \"re-pair\" to reset the "
          "service secret.");
    }
    if (QDateTime::currentDateTimeUtc() > deadline) {
      throw ServiceFailure(QStringLiteral("The Tessarine service was installed but never became reachable on %1. Check "
                                          "the service status (systemctl status TessarineService on Linux) and "
                                          "/var/orlimo-vpn/log.txt.")
                               .arg(baseUrl)
                               .toStdString());
    }
    co_await async::sleepFor(retry);
    throwIfGone(self);
  }
}

// Clearing the pairing state first lets a new rejection reported by waitForServiceReachable set it
// afresh. installService pairs the service with this app's secret, replacing whatever secret the
// service held.
QCoro::Task<void> DesktopVpnService::repairServicePairing() {
  QPointer<DesktopVpnService> self(this);
  log(QStringLiteral("Re-pairing service with this user's secret..."));
  pairingRejected_ = false;
  pairingError_.reset();
  // Pairing with an empty secret would leave a service that anyone on this machine can command.
  if (secret_.isEmpty()) secret_ = ConfigService::getOrGenerateSecret(store_);
  co_await installService();
  throwIfGone(self);
  log(QStringLiteral("Service re-paired successfully."));
}
