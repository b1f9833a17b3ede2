/*
 * Stands in for the home controller that the home screen binds to. Five constant QObject
 * properties hand out four recording parts and a logs object, and the controller adds a tab index
 * and a reconnect-banner flag. Each part exposes plain public fields as MEMBER properties, all
 * tied to one notify signal per part. A field assigned from C++ therefore shows nothing on screen
 * until update() emits every signal. Each Q_INVOKABLE request appends one word to the actions list
 * that the controller owns and shares with its parts, so the test sees the screen's actions in the
 * order they were made.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "pages/logs/home_logs.h"

// The home controller as the home screen reads it (the controller and its parts startup,
// connection, configuration and settings), with every field settable by the test and every action the
// screen starts recorded, so that each start-up state and banner case can be set up exactly.
// Fields are set directly, then update() announces them as one state change.

class FakeHomeStartup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isInitialized MEMBER isInitialized NOTIFY startupChanged)
  Q_PROPERTY(QString initError MEMBER initError NOTIFY startupChanged)
  Q_PROPERTY(bool showRepairPairing MEMBER showRepairPairing NOTIFY startupChanged)
  Q_PROPERTY(bool busy MEMBER busy NOTIFY startupChanged)
  Q_PROPERTY(bool serviceLost MEMBER serviceLost NOTIFY startupChanged)
  Q_PROPERTY(QString serviceLostText MEMBER serviceLostText NOTIFY startupChanged)
  Q_PROPERTY(bool serviceLostRepair MEMBER serviceLostRepair NOTIFY startupChanged)
  Q_PROPERTY(QString recoveryError MEMBER recoveryError NOTIFY startupChanged)

 public:
  // Keeps a reference, not a copy, so the list must outlive the part; inside the controller it is
  // the actions member, shared by all four parts.
  explicit FakeHomeStartup(QStringList& actions) : actions_(actions) {}
  // Requests only record: none changes a field or emits startupChanged, so the test sets the
  // outcome itself.
  Q_INVOKABLE void requestRetry() { actions_ << "retry"; }
  Q_INVOKABLE void requestRepair() { actions_ << "repair"; }
  Q_INVOKABLE void requestRecover() { actions_ << "recover"; }

  // Assigning a field directly emits nothing, while a write through the property system, such as
  // one from QML, emits startupChanged when the value changes, because of the MEMBER binding.
  bool isInitialized = false;
  QString initError;
  bool showRepairPairing = false;
  bool busy = false;
  bool serviceLost = false;
  QString serviceLostText;
  bool serviceLostRepair = false;
  QString recoveryError;

 signals:
  void startupChanged();

 private:
  QStringList& actions_;
};

class FakeHomeConnection : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString statusText MEMBER statusText NOTIFY stateChanged)
  Q_PROPERTY(bool isConnected MEMBER isConnected NOTIFY stateChanged)
  Q_PROPERTY(bool isConnecting MEMBER isConnecting NOTIFY stateChanged)
  Q_PROPERTY(bool reconnectNeeded MEMBER reconnectNeeded NOTIFY stateChanged)
  Q_PROPERTY(QString errorReason MEMBER errorReason NOTIFY stateChanged)

 public:
  explicit FakeHomeConnection(QStringList& actions) : actions_(actions) {}
  Q_INVOKABLE void requestConnect() { actions_ << "connect"; }
  Q_INVOKABLE void requestDisconnect() { actions_ << "disconnect"; }
  Q_INVOKABLE void requestReconnect() { actions_ << "reconnect"; }
  Q_INVOKABLE void refreshLogs() { actions_ << "refreshLogs"; }

  // Starts as the text "Disconnected" while isConnected and isConnecting are false, so a default
  // fake shows a disconnected state.
  QString statusText = QStringLiteral("Disconnected");
  bool isConnected = false;
  bool isConnecting = false;
  bool reconnectNeeded = false;
  QString errorReason;

 signals:
  void stateChanged();

 private:
  QStringList& actions_;
};

class FakeHomeConfiguration : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString configJson MEMBER configJson NOTIFY documentChanged)
  Q_PROPERTY(bool hasConfig MEMBER hasConfig NOTIFY documentChanged)
  Q_PROPERTY(QString siteName MEMBER siteName NOTIFY documentChanged)

 public:
  explicit FakeHomeConfiguration(QStringList& actions) : actions_(actions) {}
  Q_INVOKABLE void requestClearConfig() { actions_ << "clearConfig"; }
  Q_INVOKABLE void requestUploadConfigFile() { actions_ << "uploadConfigFile"; }
  Q_INVOKABLE void requestResyncQR() { actions_ << "resyncQR"; }
  Q_INVOKABLE void requestResyncFile() { actions_ << "resyncFile"; }
  Q_INVOKABLE void requestCopyConfig() { actions_ << "copyConfig"; }

  QString configJson;
  bool hasConfig = false;
  QString siteName;

 signals:
  void documentChanged();

 private:
  QStringList& actions_;
};

class FakeHomeSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool useRelays MEMBER useRelays NOTIFY settingsChanged)
  Q_PROPERTY(QString selectedExitNode MEMBER selectedExitNode NOTIFY settingsChanged)
  Q_PROPERTY(bool autoConnect MEMBER autoConnect NOTIFY settingsChanged)
  Q_PROPERTY(bool isAutoConnectBusy MEMBER isAutoConnectBusy NOTIFY settingsChanged)
  Q_PROPERTY(bool autoStart MEMBER autoStart NOTIFY settingsChanged)
  Q_PROPERTY(bool isAutoStartBusy MEMBER isAutoStartBusy NOTIFY settingsChanged)

 public:
  explicit FakeHomeSettings(QStringList& actions) : actions_(actions) {}
  // Records the setting with its value: requestToggleUseRelays(false), for example, appends
  // "useRelays=false".
  Q_INVOKABLE void requestToggleUseRelays(bool value) { actions_ << QStringLiteral("useRelays=") + text(value); }
  Q_INVOKABLE void requestSaveExitNode(const QString& exitNode) { actions_ << QStringLiteral("exitNode=") + exitNode; }
  Q_INVOKABLE void requestToggleAutoConnect(bool value) { actions_ << QStringLiteral("autoConnect=") + text(value); }
  Q_INVOKABLE void requestToggleAutoStart(bool value) { actions_ << QStringLiteral("autoStart=") + text(value); }

  // This is the only flag here that starts true, so a test must clear it to see the relays
  // switched off.
  bool useRelays = true;
  QString selectedExitNode;  // empty: none
  bool autoConnect = false;
  bool isAutoConnectBusy = false;
  bool autoStart = false;
  bool isAutoStartBusy = false;

 signals:
  void settingsChanged();

 private:
  static QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
  QStringList& actions_;
};

class FakeHomeController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* startup READ startupPart CONSTANT)
  Q_PROPERTY(QObject* connection READ connectionPart CONSTANT)
  Q_PROPERTY(QObject* configuration READ configurationPart CONSTANT)
  Q_PROPERTY(QObject* settings READ settingsPart CONSTANT)
  Q_PROPERTY(QObject* logs READ logsPart CONSTANT)
  Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)
  Q_PROPERTY(bool showReconnectBanner READ showReconnectBanner NOTIFY showReconnectBannerChanged)

 public:
  // Each getter returns the address of a member part, so the property stays the same object for
  // the controller's whole life, as CONSTANT declares.
  QObject* startupPart() { return &startup; }
  QObject* connectionPart() { return &connection; }
  QObject* configurationPart() { return &configuration; }
  QObject* settingsPart() { return &settings; }
  QObject* logsPart() { return &logs; }

  int tabIndex() const { return tabIndexValue; }
  // The tab listener: every selection is recorded.
  void setTabIndex(int index) {
    // The selection is recorded before the equality check, so reselecting the current tab still
    // shows up in tabSelections; from index 0, setTabIndex(0) appends 0 and emits nothing.
    tabSelections.append(index);
    if (index == tabIndexValue) return;
    tabIndexValue = index;
    emit tabIndexChanged();
  }
  // The controller's rule for the banner.
  bool showReconnectBanner() const {
    // Computed on each read from the parts' fields, with nothing stored. For example, initialized,
    // reconnectNeeded and isConnecting all true give true even while isConnected is false, and the
    // result is false whenever either of the first two is false.
    return startup.isInitialized && connection.reconnectNeeded && (connection.isConnected || connection.isConnecting);
  }
  // Also emits showReconnectBannerChanged, since the banner is derived from startup and connection
  // fields that a test assigns directly; tabIndexChanged is not emitted here.
  void update() {
    emit startup.startupChanged();
    emit connection.stateChanged();
    emit configuration.documentChanged();
    emit settings.settingsChanged();
    emit showReconnectBannerChanged();
  }

  // Declared before the parts so that it is constructed first; the parts take references to it in
  // their initializers.
  QStringList actions;
  FakeHomeStartup startup{actions};
  FakeHomeConnection connection{actions};
  FakeHomeConfiguration configuration{actions};
  FakeHomeSettings settings{actions};
  HomeLogs logs;
  // Read by tabIndex(); assigning it directly changes the tab without a signal or a recorded
  // selection.
  int tabIndexValue = 0;
  QList<int> tabSelections;

 signals:
  void tabIndexChanged();
  void showReconnectBannerChanged();
  void snackBar(const QString& text, int milliseconds);
};
