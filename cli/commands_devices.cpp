/*
 * Implements the devices command. It reads the stored configuration, fetches the public device
 * list through TessarineService with a fresh QtNatsClient, and prints the list as an indented JSON
 * array or as an aligned text table. --json and --port are accepted in any order. A ServiceFailure
 * is rethrown with its plain message, so the entry point reports it as a failed command with exit
 * code 1.
 */
#include "commands_devices.h"

#include <algorithm>

#include "async/wait_for.h"
#include "console.h"
#include "errors.h"
#include "net/host_port.h"
#include "platform/qt_nats_client.h"
#include "services/config_service.h"
#include "services/tessarine_service.h"
#include "text/printable.h"

namespace {

// A missing or null key gives an empty string. Strings come out unquoted, and any other value,
// such as a number or an object, comes out as its compact JSON text.
QString textOf(const Document& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// Only a boolean true counts, so a missing key, the string "true" or the number 1 all give false.
bool flag(const Document& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

QString roles(const Document& record) {
  QStringList names;
  if (flag(record, "isLighthouse")) names << QStringLiteral("lighthouse");
  if (flag(record, "isRelay")) names << QStringLiteral("relay");
  if (flag(record, "isExitNode")) names << QStringLiteral("exit node");
  // For example, a device with isLighthouse and isRelay set to true shows "lighthouse, relay", and
  // one with no roles shows "-".
  return names.isEmpty() ? QStringLiteral("-") : names.join(QStringLiteral(", "));
}

quint16 portArgument(const QString& text) {
  const std::optional<quint16> port = net::parsePort(text);
  if (!port) throw UsageError(QStringLiteral("expected a port number, not \"%1\"").arg(text).toStdString());
  return *port;
}

void printTable(QTextStream& out, const PublicDevices& devices) {
  if (devices.empty()) {
    out << "No devices in the mesh" << Qt::endl;
    return;
  }
  // The header row goes through the same width pass, so each column is at least as wide as its
  // heading.
  QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("IP"), QStringLiteral("ROLES")}};
  for (const Document& device : devices) {
    const QString name = textOf(device, "name");
    // Names and addresses come from the lighthouse: nothing of them may steer the terminal.
    rows.append({name.isEmpty() ? QStringLiteral("-") : text::printableLine(name), text::printableLine(textOf(device, "ip")),
                 roles(device)});
  }
  qsizetype nameWidth = 0;
  qsizetype ipWidth = 0;
  for (const QStringList& row : rows) {
    nameWidth = std::max(nameWidth, row[0].size());
    ipWidth = std::max(ipWidth, row[1].size());
  }
  for (const QStringList& row : rows) {
    // Each of the first two columns is padded to its widest cell plus two spaces; names of up to 7
    // characters give a column 9 wide.
    out << row[0].leftJustified(nameWidth + 2) << row[1].leftJustified(ipWidth + 2) << row[2] << '\n';
  }
  out.flush();
}

void listDevices(CliContext& ctx) {
  bool json = false;
  TessarineService::FetchOptions options;
  // i advances an extra step for a --port whose value is separate. The command allows at most 3
  // arguments, which is exactly enough for --json --port N.
  for (qsizetype i = 0; i < ctx.args.size(); ++i) {
    const QString& arg = ctx.args[i];
    if (arg == QStringLiteral("--json")) {
      json = true;
    } else if (arg == QStringLiteral("--port")) {
      if (++i == ctx.args.size()) throw UsageError("--port needs a port number");
      options.port = portArgument(ctx.args[i]);
    } else if (arg.startsWith(QStringLiteral("--port="))) {
      // section('=', 1) takes everything after the first '='.
      options.port = portArgument(arg.section('=', 1));
    } else {
      throw UsageError(QStringLiteral("unknown argument %1").arg(arg).toStdString());
    }
  }

  const std::optional<QString> config = ConfigService::loadSavedConfig(ctx.store);
  if (!config || config->isEmpty()) throw std::runtime_error("No configuration imported");

  // Progress lines carry a prefix and go through printableLine before reaching the console, which
  // shows them only with --verbose.
  const LogCallback log = [](const QString& line) { console::printLine(QStringLiteral("[Devices] ") + text::printableLine(line)); };
  const NatsClientFactory makeClient = [] { return std::make_unique<QtNatsClient>(); };
  PublicDevices devices;
  try {
    // waitFor blocks until the fetch has finished or failed.
    devices = async::waitFor(TessarineService::fetchPublicDevices(log, *config, ctx.store, makeClient, options));
  } catch (const ServiceFailure& failure) {
    throw std::runtime_error(failure.message());  // the message without the "Exception: " form
  }

  if (json) {
    Document list = Document::array();
    // The devices are copied into one Document array so that the whole list is dumped as a single
    // JSON value.
    for (const Document& device : devices) list.push_back(device);
    ctx.out << QString::fromStdString(list.dump(2)) << Qt::endl;
  } else {
    printTable(ctx.out, devices);
  }
}

}  // namespace

std::vector<Command> deviceCommands() {
  return {
      {"devices", "[--json] [--port PORT]",
       "fetch the device list from the lighthouse, print it and cache it", 0, 3,
       listDevices},
  };
}
