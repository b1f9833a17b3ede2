#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class HomeConnection;
class HomeLogs;
class VpnService;

// Bringing up the background service: installed, current and paired with this app's secret,
// with "Retry" after a failure and "Re-pair Service" when the service belongs to someone else.
// While it runs, the screen shows its progress indicator; its outcome decides what the home
// screen shows (starting, failed, pairing rejected, ready).
class HomeStartup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY startupChanged)
  // The start-up failure shown on the error view; empty when there is none.
  Q_PROPERTY(QString initError READ initErrorText NOTIFY startupChanged)
  Q_PROPERTY(bool showRepairPairing READ showRepairPairing NOTIFY startupChanged)
  // A start-up, retry or re-pair runs; a second press is ignored meanwhile.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  HomeStartup(VpnService& vpn, HomeLogs& logs, HomeConnection& connection, QObject* parent = nullptr);
  ~HomeStartup() override;

  bool isInitialized() const { return isInitialized_; }
  const std::optional<QString>& initError() const { return initError_; }
  QString initErrorText() const { return initError_.value_or(QString()); }
  bool showRepairPairing() const { return showRepairPairing_; }
  bool busy() const { return running_ > 0; }

  // Start-up; never throws, the outcome is in the properties.
  QCoro::Task<void> runInitialization();
  QCoro::Task<void> retryInitialization();
  QCoro::Task<void> repairServicePairing();

  Q_INVOKABLE void requestRetry();
  Q_INVOKABLE void requestRepair();

  // Stops listening to the service client's streams.
  void unsubscribe();

 signals:
  void startupChanged();
  void busyChanged();
  // The service is ready and accepts the secret: the controller loads the document and the
  // settings and starts its timer before the tabs show.
  void serviceReady();

 private:
  QCoro::Task<void> initializeVpnService();
  void setOutcome(bool initialized, std::optional<QString> error, bool repair);
  void changeRunning(int delta);

  VpnService& vpn_;
  HomeLogs& logs_;
  HomeConnection& connection_;
  bool isInitialized_ = false;
  std::optional<QString> initError_;
  bool showRepairPairing_ = false;
  int running_ = 0;
  QMetaObject::Connection statusSubscription_;
  QMetaObject::Connection logSubscription_;
};
