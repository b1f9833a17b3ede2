#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "pages/qr_scan_navigator.h"
#include "pages/vpn_home_page_state.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "platform/qprocess_runner.h"
#include "services/desktop_vpn_service.h"
#include "support/fake_desktop.h"
#include "support/qt_printing.h"
#include "support/fake_host_resolver.h"
#include "support/fake_launcher.h"
#include "support/fake_tessarine_service.h"
#include "support/temp_settings.h"

// The facilities of the home controller that belong to the screens, as fakes.
struct FakeFilePicker : FilePicker {
  QCoro::Task<QStringList> pickFile(QStringList) override { co_return answer; }
  QStringList answer;
};

struct FakeClipboard : Clipboard {
  void setText(const QString& text) override { this->text = text; }
  QString text;
};

struct FakeQrScan : QrScanNavigator {
  QCoro::Task<std::optional<QString>> scan() override { co_return answer; }
  std::optional<QString> answer;
};

// A home controller on the real service client, talking HTTP to an in-process fake of the
// background service, with a shipped "binary" whose version matches the running service. Every
// pause and period is shortened.
class HomePageFixture : public testing::Test {
 protected:
  static inline const QString kSecret = QStringLiteral("HomeTestSecretHomeTestSecret0123");

  HomePageFixture();
  ~HomePageFixture() override;

  // Builds the service client and the controller and runs start-up; waits until it settles.
  void start();
  // Writes the shipped binary: its version, and the exit code of install/update.
  void writeBinary(const QString& version, int installExit = 0, const QString& installError = {});
  // Stores a document with one lighthouse (and no static hosts to probe).
  void storeConfig();
  // Runs a task of the controller to its end.
  void run(QCoro::Task<void> task);
  // Adds a line to the service's log and has the controller fetch it.
  void serviceLog(const QString& line);
  // The app log has a line ending with text.
  bool appLogged(const QString& text) const;

  TempSettings settings;
  QTemporaryDir resources;
  FakeTessarineService fake{kSecret};
  QProcessRunner runner;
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
};
