#include "commands_connection.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "async/wait_for.h"
#include "net/http_exchange.h"
#include "pages/detached_task.h"
#include "pages/home_connection.h"
#include "pages/home_settings.h"
#include "pages/home_startup.h"
#include "pages/logs/home_logs.h"
#include "platform/qprocess_runner.h"
#include "platform/system_host_resolver.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kDefaultWait{30};
// The pace at which the app's Logs tab reads the service log, and with it the status.
constexpr std::chrono::seconds kLogRefresh{2};

// The app's connection flows on the real service client, without a window: the start-up of
// the service, the connection with its log-derived status, and the settings a stop touches.
struct HeadlessConnection {
  explicit HeadlessConnection(CliContext& ctx)
      : service(ctx.store, runner, serviceOptions(ctx.options)),
        settings(HomeSettingsFacilities{service, ctx.store, ctx.launcher}, kAutoConnectReenableDelay,
                 logs),
        connection(HomeConnectionFacilities{service, ctx.store, resolver}, HomeConnectionTimings{}, logs, settings,
                   [&store = ctx.store] { return ConfigService::loadSavedConfig(store).has_value(); }),
        startup(service, logs, connection) {
    QObject::connect(&connection, &HomeConnection::message, [this](const QString& text) { messages.append(text); });
  }

  // Requests still under way (a log refresh, a status report's log fetch) end here, while the
  // parts that wait for them still exist.
  ~HeadlessConnection() {
    logRefresh.stop();
    net::abortExchanges();
  }

  static DesktopVpnServiceOptions serviceOptions(const GlobalOptions& global) {
    DesktopVpnServiceOptions options;
    if (!global.serviceUrl.isEmpty()) options.baseUrl = global.serviceUrl;
    return options;
  }

  // Start-up as the app runs it (the service's own limits bound it); fails with the text the
  // app would show.
  void start() {
    async::waitFor(startup.runInitialization());
    if (startup.initError()) throw std::runtime_error(startup.initError()->toStdString());
    QObject::connect(&logRefresh, &QTimer::timeout, [this] { runDetached(connection.getLogs(), &connection, [](const QString&) {}); });
    logRefresh.start(kLogRefresh);
  }

  // Runs the event loop until the condition holds (checked on every change of `sender`'s
  // signal) or the time is up.
  template <typename Sender, typename Signal>
  static bool waitFor(const std::function<bool()>& condition, Sender* sender, Signal signal,
                      std::chrono::milliseconds limit) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
      if (condition()) loop.quit();
    });
    deadline.start(limit);
    loop.exec();
    return condition();
  }

  QProcessRunner runner;
  SystemHostResolver resolver;
  DesktopVpnService service;
  HomeLogs logs;
  HomeSettings settings;
  HomeConnection connection;
  HomeStartup startup;
  QTimer logRefresh;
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
  HeadlessConnection home(ctx);
  home.start();
  home.settings.loadExitNodeSetting();
  async::waitFor(home.connection.connectVpn());
  HomeConnection& connection = home.connection;
  const auto settled = [&] {
    return connection.state() == HomeConnection::State::Connected || connection.state() == HomeConnection::State::Error;
  };
  if (!HeadlessConnection::waitFor(settled, &connection, &HomeConnection::stateChanged, wait)) {
    throw std::runtime_error(QStringLiteral("No handshake within %1 s; the tunnel is still being set up").arg(wait.count()).toStdString());
  }
  if (connection.state() == HomeConnection::State::Error) {
    const QString reason = home.messages.isEmpty() ? QStringLiteral("the tunnel logged an error (see orlimoctl logs)")
                                                   : home.messages.last();
    throw std::runtime_error(reason.toStdString());
  }
  ctx.out << "Connected" << Qt::endl;
}

void disconnect(CliContext& ctx) {
  HeadlessConnection home(ctx);
  home.start();
  async::waitFor(home.settings.loadSettings());
  const bool autoConnectWasOn = home.settings.autoConnect();
  async::waitFor(home.connection.disconnectVpn());
  if (autoConnectWasOn) {
    // The stop suspends the service's auto-connect for a while; stay to switch it back on.
    HeadlessConnection::waitFor([&] { return home.settings.autoConnect(); }, &home.settings,
                                &HomeSettings::autoConnectChanged, kAutoConnectReenableDelay + 10s);
  }
  ctx.out << home.connection.statusText() << Qt::endl;
}

}  // namespace

std::vector<Command> connectionCommands() {
  return {
      {"connect", "[SECONDS]", "start the tunnel and wait (30 s by default) for the handshake", 0, 1, connect},
      {"disconnect", "", "stop the tunnel", 0, 0, disconnect},
  };
}
