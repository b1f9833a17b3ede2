#include "desktop_platform.h"

#include <QProcessEnvironment>

#include "built_on_first_use.h"
#include "desktop/desktop_factory.h"
#include "platform/app_paths.h"
#include "platform/factory.h"
#include "platform/nats_client.h"
#include "platform/ping.h"
#include "platform/json_file_settings_store.h"
#include "platform/qprocess_runner.h"
#include "desktop/qt_clipboard.h"
#include "desktop/qt_tray_icon.h"
#include "platform/desktop_notifier.h"
#include "platform/launch_at_startup.h"
#include "platform/system_host_resolver.h"
#include "desktop/qr_scan/qr_scan_pages.h"
#include "desktop/qt_file_picker.h"
#include "services/vpn_service_factory.h"

namespace {

// Where the background service is reached and its binaries are found: the usual places, unless
// the environment names others (a stand-in service for development and tests; loopback only).
DesktopVpnServiceOptions serviceOptions() {
  DesktopVpnServiceOptions options;
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (const QString url = env.value(QStringLiteral("ORLIMO_SERVICE_URL")); !url.isEmpty()) {
    options.baseUrl = DesktopVpnService::checkedLoopbackUrl(url);
  }
  if (const QString dir = env.value(QStringLiteral("ORLIMO_SERVICE_RESOURCES")); !dir.isEmpty()) {
    options.resourcesDirectory = dir;
  }
  return options;
}

}  // namespace

struct DesktopPlatform::Parts {
  JsonFileSettingsStore store{JsonFileSettingsStore::defaultDirectory()};
  std::unique_ptr<LaunchAtStartup> launcher = platform::createLaunchAtStartup();
  std::unique_ptr<ProcessRunner> processRunner = platform::createProcessRunner();
  QtFilePicker filePicker;
  QtClipboard clipboard;
  // The system's cameras, through the camera library loaded with the first scan.
  QrScanPages qrScan{FrameSourceFactory{}};
  std::unique_ptr<HostResolver> resolver = platform::createHostResolver();
  TrayIconBuiltOnFirstUse tray{[] { return std::make_unique<QtTrayIcon>(app_paths::assetsDirectory()); }};
  // Built with the icon: on Windows notifications show through it.
  NotifierBuiltOnFirstUse notifier{[this] { return desktop::createDesktopNotifier(tray.icon()); }};
  std::unique_ptr<IcmpPingFactory> ping = platform::createPingFactory();
  QtWindowControl window;
};

DesktopPlatform::DesktopPlatform() : parts_(std::make_unique<Parts>()) {
  // The window's QR scan pages come from here.
  QrScanPages::install(&parts_->qrScan);
}

DesktopPlatform::~DesktopPlatform() = default;

app::Platform DesktopPlatform::facilities() {
  VpnService& vpn = VpnServiceFactory::createService(parts_->store, *parts_->processRunner, serviceOptions());
  Parts& p = *parts_;
  return app::Platform{
      HomePageFacilities{vpn, p.store, *p.launcher, p.filePicker, p.clipboard, p.qrScan, *p.resolver,
                         TrayFacilities{p.tray, p.notifier, p.window}},
      p.window, *p.ping, [] { return platform::createNatsClient(); }};
}
