#include "commands_connection.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "async/wait_for.h"
#include "headless_desktop.h"
#include "pages/vpn_home_page_state.h"
#include "platform/qprocess_runner.h"
#include "platform/system_host_resolver.h"
#include "services/desktop_vpn_service.h"

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kDefaultWait{30};
// Start-up ends by itself (the service client's own limits: requests, the wait for a freshly
// installed service); this only guards against waiting forever.
constexpr std::chrono::seconds kStartupLimit{120};

// The home controller on the real service client, as the app starts it, minus the screen.
struct HeadlessHome {
  explicit HeadlessHome(CliContext& ctx)
      : service(ctx.store, runner, serviceOptions(ctx.options)),
        page(HomePageFacilities{service, ctx.store, ctx.launcher, desktop, desktop, desktop, resolver,
                                TrayFacilities{desktop, desktop, desktop}},
             pageTimings()) {}

  static DesktopVpnServiceOptions serviceOptions(const GlobalOptions& global) {
    DesktopVpnServiceOptions options;
    if (!global.serviceUrl.isEmpty()) options.baseUrl = global.serviceUrl;
    return options;
  }

  static HomePageTimings pageTimings() {
    HomePageTimings timings;
    timings.checkForUpdates = false;
    timings.tray.initializeDelay = 0ms;
    return timings;
  }

  // Runs the event loop until the condition holds (checked on every change) or the time is up.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&page, &VpnHomePageState::changed, &loop, [&] {
      if (condition()) loop.quit();
    });
    deadline.start(limit);
    loop.exec();
    return condition();
  }

  // Start-up as the app runs it; fails with the text the app would show.
  void start() {
    page.initState();
    if (!waitFor([this] { return page.isInitialized() || page.initError().has_value(); }, kStartupLimit)) {
      throw std::runtime_error("The background service did not get ready in time");
    }
    if (page.initError()) throw std::runtime_error(page.initError()->toStdString());
    // The Logs tab's pace: the service log, and with it the status, is read every 2 s.
    page.setTabIndex(VpnHomePageState::LogsTab);
  }

  QProcessRunner runner;
  SystemHostResolver resolver;
  HeadlessDesktop desktop;
  DesktopVpnService service;
  VpnHomePageState page;
  QStringList messages;
};

std::chrono::seconds waitOption(const QStringList& args) {
  if (args.isEmpty()) return kDefaultWait;
  bool ok = false;
  const int seconds = args.at(0).toInt(&ok);
  if (!ok || seconds <= 0) throw UsageError(QStringLiteral("expected a number of seconds, not \"%1\"").arg(args.at(0)).toStdString());
  return std::chrono::seconds(seconds);
}

void connect(CliContext& ctx) {
  const std::chrono::seconds wait = waitOption(ctx.args);
  HeadlessHome home(ctx);
  QObject::connect(&home.page, &VpnHomePageState::snackBar, [&](const QString& text) { home.messages.append(text); });
  home.start();
  async::waitFor(home.page.connectVpn());
  const auto settled = [&] {
    const QString& status = home.page.statusText();
    return status == QStringLiteral("Connected") || status == QStringLiteral("Error");
  };
  if (!home.waitFor(settled, wait)) {
    throw std::runtime_error(QStringLiteral("No handshake within %1 s; the tunnel is still being set up").arg(wait.count()).toStdString());
  }
  if (home.page.statusText() == QStringLiteral("Error")) {
    const QString reason = home.messages.isEmpty() ? QStringLiteral("the tunnel logged an error (see orlimoctl logs)")
                                                   : home.messages.last();
    throw std::runtime_error(reason.toStdString());
  }
  ctx.out << "Connected" << Qt::endl;
}

void disconnect(CliContext& ctx) {
  HeadlessHome home(ctx);
  home.start();
  const bool autoConnectWasOn = home.waitFor([&] { return !home.page.isAutoConnectBusy(); }, kDefaultWait) &&
                                home.page.autoConnect();
  async::waitFor(home.page.disconnectVpn());
  if (autoConnectWasOn) {
    // The stop suspends the service's auto-connect for a while; stay to switch it back on.
    home.waitFor([&] { return home.page.autoConnect(); }, HomePageTimings{}.autoConnectReenableDelay + 10s);
  }
  ctx.out << home.page.statusText() << Qt::endl;
}

}  // namespace

std::vector<Command> connectionCommands() {
  return {
      {"connect", "[SECONDS]", "start the tunnel and wait (30 s by default) for the handshake", 0, 1, connect},
      {"disconnect", "", "stop the tunnel", 0, 0, disconnect},
  };
}
