/*
 * Implements the commands that talk to the background service. Each one builds a ServiceSession,
 * loads the stored secret and blocks on its requests through async::waitFor. The session is a
 * DesktopVpnService on the stored settings and the process runner, pointed at --service-url when
 * given. It lives only as long as the command, and service-check and repair call dispose() on it
 * once their request has finished.
 */
#include "commands_service.h"

#include "async/wait_for.h"
#include "services/desktop_vpn_service.h"

namespace {

// A service client for one command, on the address the options name.
struct ServiceSession {
  explicit ServiceSession(CliContext& ctx) : service(ctx.store, ctx.runner, optionsFor(ctx.options)) {
    // The stored secret is loaded here, before any of the commands below sends a request.
    service.useStoredSecret();
  }

  static DesktopVpnServiceOptions optionsFor(const GlobalOptions& global) {
    DesktopVpnServiceOptions options;
    if (!global.serviceUrl.isEmpty()) options.baseUrl = global.serviceUrl;
    return options;
  }

  DesktopVpnService service;
};

void status(CliContext& ctx) {
  ServiceSession session(ctx);
  ctx.out << async::waitFor(session.service.getStatus()) << Qt::endl;
}

void logs(CliContext& ctx) {
  ServiceSession session(ctx);
  const QString text = async::waitFor(session.service.getLogs());
  ctx.out << text;
  // A final line break is added when the log lacks one, so the shell prompt starts on its own
  // line; an empty log prints nothing.
  if (!text.isEmpty() && !text.endsWith('\n')) ctx.out << '\n';
  ctx.out.flush();
}

void tunnels(CliContext& ctx) {
  ServiceSession session(ctx);
  ctx.out << async::waitFor(session.service.getTunnelStatus()) << Qt::endl;
}

void autoConnect(CliContext& ctx) {
  ServiceSession session(ctx);
  if (ctx.args.isEmpty()) {
    // With no argument, the current setting is printed as on or off.
    ctx.out << (async::waitFor(session.service.getAutoConnect()) ? "on" : "off") << Qt::endl;
    return;
  }
  const QString value = ctx.args.at(0);
  // The value is checked before any request is sent, so a wrong word exits with 2 without
  // contacting the service.
  if (value != QStringLiteral("on") && value != QStringLiteral("off")) {
    throw UsageError(QStringLiteral("expected on or off, not \"%1\"").arg(value).toStdString());
  }
  async::waitFor(session.service.setAutoConnect(value == QStringLiteral("on")));
}

// What the app does at start: read the secret, then probe and install, update or find the service
// paired with someone else.
void serviceCheck(CliContext& ctx) {
  ServiceSession session(ctx);
  async::waitFor(session.service.initialize());
  session.service.dispose();
  // pairingRejected() is read once initialize() has finished. The pairing error text, or an empty
  // message when there is none, makes the command exit with 1.
  if (session.service.pairingRejected()) {
    throw std::runtime_error(session.service.pairingError().value_or(QString()).toStdString());
  }
  ctx.out << "The service is installed, up to date and accepts this app's secret." << Qt::endl;
}

void repair(CliContext& ctx) {
  ServiceSession session(ctx);
  // The success line below is printed only if the repair request completes without throwing.
  async::waitFor(session.service.repairServicePairing());
  session.service.dispose();
  ctx.out << "The service is paired with this app's secret." << Qt::endl;
}

}  // namespace

std::vector<Command> serviceCommands() {
  return {
      {"status", "", "print the tunnel state that the background service reports", 0, 0, status},
      {"logs", "", "print the tunnel's log kept by the background service", 0, 0, logs},
      {"tunnels", "", "print the background service's tunnel table (JSON)", 0, 0, tunnels},
      {"auto-connect", "[on|off]", "show or set the background service's auto-connect setting", 0, 1, autoConnect},
      {"service-check", "", "make sure the background service is installed, current and paired", 0, 0, serviceCheck},
      {"repair", "", "install the background service anew, paired with this app's secret", 0, 0, repair},
  };
}
