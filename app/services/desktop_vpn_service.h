#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "document/document.h"
#include "services/vpn_service.h"

class ProcessRunner;
class QTimer;
class SettingsStore;
class ServiceRequestError;

// Where the background service is and how long to wait for it. Every limit has the value the app
// runs with as its default; tests shorten them.
struct DesktopVpnServiceOptions {
  // The service's HTTP address; request paths are appended as they are. Our Linux service listens
  // on 127.0.0.1 only, so that is where the app goes ("localhost" may lead to ::1 first, an address
  // the service leaves to anyone). The Windows service is reached as "localhost" on either
  // loopback address; whichever answers, its socket's owner is checked first.
#ifdef Q_OS_WIN
  QString baseUrl = QStringLiteral("http://localhost:27475");
#else
  QString baseUrl = QStringLiteral("http://127.0.0.1:27475");
#endif
  // The folder with the shipped service binaries; none: <program folder>/data/assets/resources.
  std::optional<QString> resourcesDirectory;
  // The platform description that names the processor; none: the processor this program runs on.
  std::optional<QString> platformDescription;

  // One request, from sending to the complete reply.
  std::chrono::milliseconds requestTimeout{30'000};
  // The shipped binary's "version" run; install and update have no limit, since they may wait
  // for an administrator to answer a password dialog.
  std::chrono::milliseconds versionRunTimeout{10'000};
  // After a successful stop request, before disconnect completes.
  std::chrono::milliseconds disconnectPause{1'000};
  // Period of the status poll; the first tick comes one period after the start.
  std::chrono::milliseconds statusPollInterval{2'000};
  // Before the start-up probe.
  std::chrono::milliseconds startupDelay{1'000};
  // How long a freshly installed or updated service may take to answer, and the pause between
  // probes while waiting for it.
  std::chrono::milliseconds reachableTimeout{20'000};
  std::chrono::milliseconds reachableRetryInterval{500};
};

// The largest reply body taken from the service (the tunnel's log is the largest reply by far).
// Every reply is read as JSON text, so it is the JSON reader's own limit: a reply that passes
// this cap is never refused by the reader for its size.
inline constexpr qint64 kMaxServiceReplyBytes = static_cast<qint64>(document::kMaxTextBytes);

// What one probe of the running service found.
enum class ServiceProbeResult {
  running,       // it answered, successfully or with an error that is not about the secret
  down,          // no usable answer
  unauthorized,  // it answered and rejected the secret
};

// The desktop client of the background service: requests over HTTP on the loopback interface,
// the status poll, and the installation, update and pairing of the service from the binary that
// ships with the app. The program has one (VpnServiceFactory); tests make their own.
// Diagnostic lines go to the console with the prefix "[DesktopVpnService] "; the pairing secret
// never appears in them.
class DesktopVpnService final : public VpnService {
  Q_OBJECT

 public:
  DesktopVpnService(SettingsStore& store, ProcessRunner& runner, DesktopVpnServiceOptions options = {},
                    QObject* parent = nullptr);
  ~DesktopVpnService() override;

  QCoro::Task<void> initialize() override;
  QCoro::Task<void> connect(QString config) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<QString> getStatus() override;
  QCoro::Task<QString> getLogs() override;
  QCoro::Task<QString> getTunnelStatus(std::stop_token stop = {}) override;
  QCoro::Task<bool> getAutoConnect() override;
  QCoro::Task<void> setAutoConnect(bool enabled) override;
  QCoro::Task<void> repairServicePairing() override;
  void dispose() override;

  // Takes the pairing secret from the settings store without the rest of initialize: for a
  // client that talks to an installed service and must not install anything (orlimoctl).
  void useStoredSecret();

  bool pairingRejected() const override { return pairingRejected_; }
  std::optional<QString> pairingError() const override { return pairingError_; }

  // The one routine through which every request goes. method is matched without regard to case
  // ("get" or "post"); path is appended to the base address as it is (query included); body, when
  // given, is sent as JSON. Gives the reply object of a 200 reply. Throws ServiceRequestError:
  // "REQUEST_FAILED" with the reply's message for any other status, "NETWORK_ERROR" when no
  // readable reply came within the time limit, the reply was larger than kMaxServiceReplyBytes,
  // the socket listening on the service's port belongs to another account (then nothing is sent
  // at all) or the method is unsupported. A stop request on
  // `stop` abandons the exchange at once with net::HttpExchangeStopped, not logged.
  QCoro::Task<Document> sendRequest(QString method, QString path, std::optional<Document> body = std::nullopt,
                                    std::stop_token stop = {});

  // "arm64" or "amd64" for the processor named in a platform description; throws ServiceFailure
  // for any other processor.
  static QString detectArch(const QString& platformDescription);
  // The description of the processor this program runs on.
  static QString currentPlatformDescription();

  // The service's base address for a command-line option: only http on a loopback address or
  // "localhost". Gives the address without a trailing "/"; throws std::invalid_argument otherwise.
  static QString checkedLoopbackUrl(const QString& text);

 private:
  // Installation and pairing (desktop_vpn_service_install.cpp).
  QCoro::Task<void> ensureServiceInstalled();
  QCoro::Task<ServiceProbeResult> probeService();
  QCoro::Task<std::optional<qint64>> getRunningServiceVersion();
  QCoro::Task<qint64> getBundledServiceVersion();
  QString getTessarineBinary();
  QCoro::Task<void> installService();
  QCoro::Task<void> updateService();
  QCoro::Task<void> waitForServiceReachable();

  // The status poll.
  void startStatusPolling();
  QCoro::Task<void> pollStatusOnce();
  void addStatus(const QString& status);
  // Reports a change of how the service is reached, in the order of the status events.
  void setReach(Reach reach);
  // The explanation of a service that rejects this app's secret.
  static QString foreignPairingMessage();

  // A diagnostic line, with the secret masked should a text carry it. The static forms serve
  // coroutines after a wait, when the object may be gone.
  void log(const QString& line) const;
  static void logLine(const QString& line, const QString& secret);
  // The secret masked in a text that came from outside (service replies, process output).
  QString masked(QString text) const;
  static QString maskSecret(QString text, const QString& secret);

  SettingsStore& store_;
  ProcessRunner& runner_;
  DesktopVpnServiceOptions options_;

  QString secret_;
  std::unique_ptr<QTimer> statusTimer_;
  QString lastStatus_;
  Reach reach_ = Reach::answering;
  bool pairingRejected_ = false;
  std::optional<QString> pairingError_;
  bool streamsClosed_ = false;
};
