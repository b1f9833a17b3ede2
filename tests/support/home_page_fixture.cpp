#include "support/home_page_fixture.h"

#include <QDir>
#include <QFile>


#include "async/wait_for.h"
#include "net/http_exchange.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "support/event_wait.h"

using namespace std::chrono_literals;

HomePageFixture::HomePageFixture() {
  settings.store.writeText(settings_keys::kServiceSecret, kSecret);
  fake.setVersion("12");
  setBinary("12");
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
  timings.processing.probe.tryLimit = 50ms;
  timings.updateCheck = VersionService::CheckOptions{resources.path(), QStringLiteral("http://127.0.0.1:9"), 1s};
}

HomePageFixture::~HomePageFixture() {
  page.reset();
  // A request the controller sent last (a log read after a status report, say) may still be on
  // its way: it is ended as the app ends it at exit, so that its waiting frames finish.
  net::abortExchanges();
  service.reset();
}

void HomePageFixture::setBinary(const QString& version, int installExit, const QString& installError) {
  // The runner is a fake; the client only looks for the file.
  QFile binary(QDir(resources.path()).filePath(
      "tessarine-linux-" + DesktopVpnService::detectArch(DesktopVpnService::currentPlatformDescription())));
  if (!binary.exists()) {
    EXPECT_TRUE(binary.open(QIODevice::WriteOnly));
  }
  runner.version = version;
  runner.installExitCode = installExit;
  runner.installError = installError;
}

void HomePageFixture::storeConfig() {
  ConfigService::saveConfig(settings.store,
                            "lighthouse:\n  hosts: ['10.42.0.1']\ntsrn_device_name: laptop\ntsrn_api_key: k\n");
}

HomePageFacilities HomePageFixture::facilities(WindowControl& window) {
  return HomePageFacilities{*service, settings.store, launcher, picker, clipboard, qrScan, resolver,
                            TrayFacilities{trayIcon, notifier, window}};
}

void HomePageFixture::start() {
  if (!service) service = std::make_unique<DesktopVpnService>(settings.store, runner, serviceOptions);
  page = std::make_unique<VpnHomePageState>(facilities(window), timings);
  QObject::connect(page.get(), &VpnHomePageState::snackBar, [this](const QString& text, int milliseconds) {
    snackBars.append(text);
    snackBarDurations.append(milliseconds);
  });
  page->initState();
  ASSERT_TRUE(waitUntil([this] { return startup().isInitialized() || startup().initError().has_value(); }));
  // Let the loads started without waiting finish.
  ASSERT_TRUE(waitUntil([this] { return !homeSettings().isAutoConnectBusy() && !homeSettings().isAutoStartBusy(); }));
}

void HomePageFixture::run(QCoro::Task<void> task) {
  async::waitFor(std::move(task));
}

void HomePageFixture::serviceLog(const QString& line) {
  fake.appendLogLine(line);
  run(connection().getLogs());
}

bool HomePageFixture::appLogged(const QString& text) const {
  for (const QString& line : page->logs()->appLines()) {
    if (line.endsWith(text)) return true;
  }
  return false;
}
