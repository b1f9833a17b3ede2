#include "support/home_page_fixture.h"

#include <QDir>
#include <QFile>

#include "async/wait_for.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"

using namespace std::chrono_literals;

HomePageFixture::HomePageFixture() {
  settings.store.writeText(settings_keys::kServiceSecret, kSecret);
  fake.setVersion("12");
  writeBinary("12");
  serviceOptions.baseUrl = fake.baseUrl();
  serviceOptions.resourcesDirectory = resources.path();
  serviceOptions.requestTimeout = 3s;
  serviceOptions.statusPollInterval = 1h;  // tests hand reports to applyStatus themselves
  serviceOptions.startupDelay = 0ms;
  serviceOptions.disconnectPause = 0ms;
  serviceOptions.reachableTimeout = 500ms;
  serviceOptions.reachableRetryInterval = 50ms;
  timings.logRefreshOnLogsTab = 1h;  // long enough not to tick unasked
  timings.logRefreshElsewhere = 2h;
  timings.autoConnectReenableDelay = 200ms;
  timings.pauseBeforeRestart = 10ms;
  timings.tray.initializeDelay = 0ms;
  timings.updateCheck = VersionService::CheckOptions{resources.path(), QStringLiteral("http://127.0.0.1:9"), 1s};
}

HomePageFixture::~HomePageFixture() {
  page.reset();
  service.reset();
}

void HomePageFixture::writeBinary(const QString& version, int installExit, const QString& installError) {
  const QString arch = DesktopVpnService::detectArch(DesktopVpnService::currentPlatformDescription());
  QFile file(QDir(resources.path()).filePath("tessarine-linux-" + arch));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QStringLiteral("#!/bin/sh\ncase \"$1\" in\n  version) printf '%1' ;;\n  install|update) printf '%2' >&2; exit %3 ;;\nesac\n")
                 .arg(version, installError)
                 .arg(installExit)
                 .toUtf8());
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void HomePageFixture::storeConfig() {
  ConfigService::saveConfig(settings.store,
                            "lighthouse:\n  hosts: ['10.42.0.1']\ntsrn_device_name: laptop\ntsrn_api_key: k\n");
}

void HomePageFixture::start() {
  service = std::make_unique<DesktopVpnService>(settings.store, runner, serviceOptions);
  HomePageFacilities facilities{*service, settings.store, launcher, picker, clipboard, qrScan, resolver,
                                TrayFacilities{trayIcon, notifier, window}};
  page = std::make_unique<VpnHomePageState>(facilities, timings);
  QObject::connect(page.get(), &VpnHomePageState::snackBar, [this](const QString& text) { snackBars.append(text); });
  page->initState();
  ASSERT_TRUE(waitUntil([this] { return page->isInitialized() || page->initError().has_value(); }));
  // Let the loads started without waiting finish.
  ASSERT_TRUE(waitUntil([this] { return !page->isAutoConnectBusy() && !page->isAutoStartBusy(); }));
}

void HomePageFixture::run(QCoro::Task<void> task) {
  async::waitFor(std::move(task));
}

void HomePageFixture::serviceLog(const QString& line) {
  fake.appendLogLine(line);
  run(page->getLogs());
}

bool HomePageFixture::appLogged(const QString& text) const {
  for (const QString& line : page->appLogs()) {
    if (line.endsWith(text)) return true;
  }
  return false;
}
