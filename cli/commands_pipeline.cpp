#include "commands_pipeline.h"

#include <QTextStream>
#include <cstdio>

#include "async/wait_for.h"
#include "config_manip/exit_node.h"
#include "config_manip/host_port.h"
#include "config_manip/pipeline.h"
#include "config_manip/static_host_probe.h"
#include "net/host_port.h"
#include "platform/system_host_resolver.h"
#include "services/config_service.h"
#include "services/settings_keys.h"
#include "text/printable.h"

namespace {

// The exit node to use: --exit-node IP (or none) when given, else the stored choice.
std::optional<QString> exitNodeFor(const CliContext& ctx) {
  const QStringList& args = ctx.args;
  if (args.isEmpty()) return ctx.store.read(settings_keys::kSelectedExitNode);
  QString value;
  if (args.size() == 2 && args[0] == QStringLiteral("--exit-node")) {
    value = args[1];
  } else if (args.size() == 1 && args[0].startsWith(QStringLiteral("--exit-node="))) {
    value = args[0].mid(QStringLiteral("--exit-node=").size());
  } else {
    throw UsageError("usage: orlimoctl process [--exit-node IP|none]");
  }
  if (value == QStringLiteral("none")) return std::nullopt;
  const std::optional<QString> address = config_manip::canonicalExitNode(value);
  if (!address) {
    throw UsageError(QStringLiteral("--exit-node: expected an IP address or none, not \"%1\"").arg(value).toStdString());
  }
  return address;
}

// Runs the connect pipeline on the stored document with the stored settings and prints what the
// background service would receive. The stored document is not changed.
void process(CliContext& ctx) {
  const std::optional<QString> exitNode = exitNodeFor(ctx);
  const std::optional<QString> stored = ConfigService::loadSavedConfig(ctx.store);
  if (!stored || stored->isEmpty()) throw std::runtime_error("No configuration imported");
  SystemHostResolver resolver;
  QTextStream err(stderr);
  // The lines carry names from the document and the device list: printed, never obeyed.
  const LogCallback log = [&err](const QString& line) { err << text::printableLine(line) << Qt::endl; };
  const QString processed = async::waitFor(
      config_manip::applyAllConfigProcessing(ctx.store, resolver, config_manip::ProcessingSettings{}, *stored, exitNode, log));
  ctx.out << processed << Qt::endl;
}

// Sends the reachability probe to HOST:PORT as a connect does (three tries of one second).
void probe(CliContext& ctx) {
  const QString destination = ctx.args.at(0);
  const config_manip::HostPort parts = config_manip::splitHostPort(destination);
  if (parts.host.isEmpty() || !net::parsePort(parts.port)) {
    throw UsageError(QStringLiteral("expected HOST:PORT (or [IPv6]:PORT), not \"%1\"").arg(destination).toStdString());
  }
  SystemHostResolver resolver;
  if (async::waitFor(config_manip::probeStaticHost(resolver, destination))) {
    ctx.out << "reachable" << Qt::endl;
    return;
  }
  ctx.out << "unreachable" << Qt::endl;
  throw std::runtime_error(destination.toStdString() + " did not answer the probe");
}

}  // namespace

std::vector<Command> pipelineCommands() {
  return {
      {"process", "[--exit-node IP|none]",
       "print the document a connect would hand to the service (log lines on standard error)", 0, 2, process},
      {"probe", "HOST:PORT", "send the reachability probe: prints reachable or unreachable", 1, 1, probe},
  };
}
