#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "services/vpn_service.h"

class HomeConnection;
class HomeLogs;

// Bringing up the background service: installed, current and paired with this app's secret,
// with "Retry" after a failure and "Re-pair Service" when the service belongs to someone else.
// While it runs, the screen shows its progress indicator; its outcome decides what the home
// screen shows (starting, failed, pairing rejected, ready).
//
// Once ready, the service may go: when the status poll no longer reaches it, or finds it paired
// with someone else, the service is lost (the home screen's banner, the connection's "Error")
// until the poll reaches it again or the banner's action (the start-up check again, after a
// re-pair when it belongs to someone else) brings it back.
class HomeStartup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY startupChanged)
  // The start-up failure shown on the error view; empty when there is none.
  Q_PROPERTY(QString initError READ initErrorText NOTIFY startupChanged)
  Q_PROPERTY(bool showRepairPairing READ showRepairPairing NOTIFY startupChanged)
  // A start-up, retry or re-pair runs; a second press is ignored meanwhile.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // The service was lost while the tabs show; the text says why, the action re-pairs when it
  // belongs to someone else, and recoveryError is why the last try to bring it back failed.
  Q_PROPERTY(bool serviceLost READ serviceLost NOTIFY serviceLostChanged)
  Q_PROPERTY(QString serviceLostText READ serviceLostText NOTIFY serviceLostChanged)
  Q_PROPERTY(bool serviceLostRepair READ serviceLostRepair NOTIFY serviceLostChanged)
  Q_PROPERTY(QString recoveryError READ recoveryError NOTIFY serviceLostChanged)

 public:
  HomeStartup(VpnService& vpn, HomeLogs& logs, HomeConnection& connection, QObject* parent = nullptr);
  ~HomeStartup() override;

  bool isInitialized() const { return isInitialized_; }
  const std::optional<QString>& initError() const { return initError_; }
  QString initErrorText() const { return initError_.value_or(QString()); }
  bool showRepairPairing() const { return showRepairPairing_; }
  bool busy() const { return running_ > 0; }
  bool serviceLost() const { return serviceLost_; }
  const QString& serviceLostText() const { return serviceLostText_; }
  bool serviceLostRepair() const { return serviceLostRepair_; }
  const QString& recoveryError() const { return recoveryError_; }

  // Start-up; never throws, the outcome is in the properties.
  QCoro::Task<void> runInitialization();
  QCoro::Task<void> retryInitialization();
  QCoro::Task<void> repairServicePairing();
  // The banner's action: re-pairs a service that belongs to someone else, then runs the
  // start-up check again. Never throws.
  QCoro::Task<void> recoverService();

  Q_INVOKABLE void requestRetry();
  Q_INVOKABLE void requestRepair();
  Q_INVOKABLE void requestRecover();

  // Stops listening to the service client's streams.
  void unsubscribe();

 signals:
  void startupChanged();
  void busyChanged();
  void serviceLostChanged();
  // The service is ready and accepts the secret: the controller loads the document and the
  // settings and starts its timer before the tabs show.
  void serviceReady();

 private:
  QCoro::Task<void> initializeVpnService();
  void setOutcome(bool initialized, std::optional<QString> error, bool repair);
  void changeRunning(int delta);
  void onReach(VpnService::Reach reach, const QString& explanation);
  void loseService(bool pairedElsewhere, const QString& text);
  // The service answers this app: the loads run again and its status report decides.
  void regainService();
  void log(const QString& line);

  VpnService& vpn_;
  HomeLogs& logs_;
  HomeConnection& connection_;
  bool isInitialized_ = false;
  std::optional<QString> initError_;
  bool showRepairPairing_ = false;
  int running_ = 0;
  bool serviceLost_ = false;
  QString serviceLostText_;
  bool serviceLostRepair_ = false;
  QString recoveryError_;
  QMetaObject::Connection statusSubscription_;
  QMetaObject::Connection reachSubscription_;
  QMetaObject::Connection logSubscription_;
};
