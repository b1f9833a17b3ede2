#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "async/event.h"
#include <memory>
#include <optional>

#include "pages/qr_scan_navigator.h"
#include "pages/vpn_home_page_state.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "services/desktop_vpn_service.h"
#include "support/fake_desktop.h"
#include "support/qt_printing.h"
#include "support/fake_host_resolver.h"
#include "support/fake_launcher.h"
#include "support/fake_process_runner.h"
#include "support/fake_tessarine_service.h"
#include "support/temp_settings.h"

// Holds the coroutines that pass it while closed, until it opens.
class Gate {
 public:
  QCoro::Task<void> pass() {
    if (open_) co_return;
    async::Event opened;
    waiting_.push_back(&opened);
    co_await opened.wait();
  }
  void close() { open_ = false; }
  void open() {
    open_ = true;
    for (async::Event* waiter : std::exchange(waiting_, {})) waiter->set();
  }

 private:
  bool open_ = true;
  std::vector<async::Event*> waiting_;
};

// The facilities of the home controller that belong to the screens, as fakes.
// Each answers at once, or, while holding, when released. (A copy is returned: QCoro moves from
// what co_return names.)
struct FakeFilePicker : FilePicker {
  QCoro::Task<QStringList> pickFile(QStringList) override {
    co_await gate.pass();
    co_return QStringList(answer);
  }
  QStringList answer;
  Gate gate;
};

struct FakeClipboard : Clipboard {
  void setText(const QString& text) override { this->text = text; }
  QString text;
};

struct FakeQrScan : QrScanNavigator {
  QCoro::Task<std::optional<QString>> scan() override {
    co_await gate.pass();
    co_return std::optional<QString>(answer);
  }
  std::optional<QString> answer;
  Gate gate;
};

// A home controller on the real service client, talking HTTP to an in-process fake of the
// background service, with a shipped binary (a fake process runner) whose version matches the
// running service. Every pause and period is shortened.
class HomePageFixture : public testing::Test {
 protected:
  static inline const QString kSecret = QStringLiteral("HomeTestSecretHomeTestSecret0123");

  HomePageFixture();
  ~HomePageFixture() override;

  // The controller's facilities: the service client, the fakes, and `window` as the window's.
  HomePageFacilities facilities(WindowControl& window);
  // Builds the controller (and the service client, unless there is one) and runs start-up;
  // waits until it settles.
  void start();
  // The shipped binary's version, and the exit code and error text of install/update.
  void setBinary(const QString& version, int installExit = 0, const QString& installError = {});
  // Stores a document with one lighthouse (and no static hosts to probe).
  void storeConfig();
  // Runs a task of the controller to its end.
  void run(QCoro::Task<void> task);
  // Adds a line to the service's log and has the controller fetch it.
  void serviceLog(const QString& line);
  // The app log has a line ending with text.
  bool appLogged(const QString& text) const;

  // The controller's parts.
  HomeConnection& connection() { return *page->connection(); }
  HomeConfiguration& configuration() { return *page->configuration(); }
  HomeSettings& homeSettings() { return *page->settings(); }
  HomeStartup& startup() { return *page->startup(); }
  HomeLogs& logs() { return *page->logs(); }

  TempSettings settings;
  // Where the app's assets would be (none): the update check finds no version of its own.
  QTemporaryDir resources;
  FakeTessarineService fake{kSecret};
  FakeProcessRunner runner;
  FakeTrayIcon trayIcon;
  FakeNotifier notifier;
  FakeWindow window;
  FakeFilePicker picker;
  FakeClipboard clipboard;
  FakeQrScan qrScan;
  FakeHostResolver resolver;
  FakeLauncher launcher;
  DesktopVpnServiceOptions serviceOptions;
  HomePageTimings timings;
  std::unique_ptr<DesktopVpnService> service;
  std::unique_ptr<VpnHomePageState> page;
  QStringList snackBars;
  QList<int> snackBarDurations;
};
