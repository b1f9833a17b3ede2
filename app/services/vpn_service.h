#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stop_token>

// The app's channel to the background service that runs the tunnel. The home controller programs
// against this interface; DesktopVpnService is the implementation.
//
// Request operations may be called before initialize (they then send an empty secret), in any
// order and concurrently. Failures are ServiceRequestError (a request) or ServiceFailure.
//
// The status and log streams are the signals statusStream and logStream: any number of
// listeners, nothing buffered for late ones, and delivery always in a later turn of the event
// loop. dispose closes both for good (streamsClosed).
class VpnService : public QObject {
  Q_OBJECT

 public:
  // How the status poll finds the service.
  enum class Reach {
    answering,        // it answers with this app's secret
    notRunning,       // nothing answers on its address
    pairedElsewhere,  // it answers, but rejects this app's secret
  };
  Q_ENUM(Reach)

  using QObject::QObject;
  ~VpnService() override = default;

  // Reads the pairing secret, makes sure the service is installed, current and paired, and
  // (re)starts the status poll. When the running service rejects the secret it still completes,
  // with pairingRejected() true.
  virtual QCoro::Task<void> initialize() = 0;
  // Starts the tunnel with the processed configuration document (JSON text).
  virtual QCoro::Task<void> connect(QString config) = 0;
  // Stops the tunnel; never fails.
  virtual QCoro::Task<void> disconnect() = 0;
  // The service's tunnel state as one word.
  virtual QCoro::Task<QString> getStatus() = 0;
  // The tunnel's log, lines separated by "\n".
  virtual QCoro::Task<QString> getLogs() = 0;
  // The tunnel table as JSON text; {"tunnels":[]} when it cannot be had. Never fails. A stop
  // request on `stop` ends the request at once, inside request_stop(), with the empty table.
  virtual QCoro::Task<QString> getTunnelStatus(std::stop_token stop = {}) = 0;
  virtual QCoro::Task<bool> getAutoConnect() = 0;
  virtual QCoro::Task<void> setAutoConnect(bool enabled) = 0;
  // Installs the service anew, paired with this app's secret. initialize should run afterwards.
  virtual QCoro::Task<void> repairServicePairing() = 0;
  // Stops the poll and closes both streams.
  virtual void dispose() = 0;

  // Whether the running service is known to reject this app's secret, and why.
  virtual bool pairingRejected() const = 0;
  virtual std::optional<QString> pairingError() const = 0;

 signals:
  // A status text found by the poll that differs from the one before.
  void statusStream(const QString& status);
  // Log lines of the service (this implementation adds none; logs come from getLogs).
  void logStream(const QString& line);
  // The status poll found the service's reach changed; `explanation` says it to the user. Sent
  // like the status, and before the status that the same poll found.
  void reachStream(VpnService::Reach reach, const QString& explanation);
  // Both streams are closed: no further events.
  void streamsClosed();
};
