/*
 * Implements the commands that work on the stored configuration and local settings, and assembles
 * allCommands(). This file's own list comes first, followed by the service, connection, pipeline,
 * device and update groups, and that order is also the order of the help text. The combined list
 * is built once, on the first call, and kept in a function-local static.
 */
#include "commands.h"

#include "commands_pipeline.h"
#include "commands_service.h"
#include "commands_connection.h"
#include "commands_devices.h"
#include "commands_update.h"

#include "config_manip/exit_node.h"
#include "document/document.h"
#include "services/config_service.h"
#include "services/settings_keys.h"

namespace {

bool onOff(const QString& value) {
  if (value == QStringLiteral("on")) return true;
  if (value == QStringLiteral("off")) return false;
  // Any other spelling, such as "ON" or "yes", is wrong usage and exits with 2.
  throw UsageError(QStringLiteral("expected on or off, not \"%1\"").arg(value).toStdString());
}

QString storedConfigOrFail(const SettingsStore& store) {
  const std::optional<QString> json = ConfigService::loadSavedConfig(store);
  // An empty stored text counts as no configuration, the same as a missing one.
  if (!json || json->isEmpty()) throw std::runtime_error("No configuration imported");
  return *json;
}

void importFile(CliContext& ctx) {
  // The site name is parsed from the copy read back from the store after saving, not from the
  // file's own text.
  ConfigService::saveConfig(ctx.store, ConfigService::readConfigFile(ctx.args.at(0)));
  ctx.out << ConfigService::parseSiteName(storedConfigOrFail(ctx.store)) << Qt::endl;
}

void show(CliContext& ctx) {
  const QByteArray json = storedConfigOrFail(ctx.store).toUtf8();
  // dump(2) prints the document with two-space indentation.
  const Document doc = document::parseJson(json);
  ctx.out << QString::fromStdString(doc.dump(2)) << Qt::endl;
}

void site(CliContext& ctx) {
  ctx.out << ConfigService::parseSiteName(storedConfigOrFail(ctx.store)) << Qt::endl;
}

void clear(CliContext& ctx) {
  ConfigService::clearConfig(ctx.store);
}

void relays(CliContext& ctx) {
  ctx.store.write(settings_keys::kUseRelays, onOff(ctx.args.at(0)));
}

void exitNode(CliContext& ctx) {
  const QString value = ctx.args.at(0);
  // "none" removes the key rather than writing an empty value.
  if (value == QStringLiteral("none")) {
    ctx.store.remove(settings_keys::kSelectedExitNode);
    return;
  }
  const std::optional<QString> address = config_manip::canonicalExitNode(value);
  // A value that is not an address is wrong usage; a valid one is stored in the canonical form
  // returned, not as typed.
  if (!address) throw UsageError(QStringLiteral("expected an IP address or none, not \"%1\"").arg(value).toStdString());
  ctx.store.write(settings_keys::kSelectedExitNode, *address);
}

void setAllowed(CliContext& ctx, bool allowed) {
  const QString name = ctx.args.at(0);
  // An empty name is rejected before the store is touched.
  if (name.isEmpty()) throw UsageError("the device name is empty");
  ConfigService::setDeviceAllowed(ctx.store, name, allowed);
}

void autostart(CliContext& ctx) {
  ConfigService::setAutoStartWithOS(ctx.store, ctx.launcher, onOff(ctx.args.at(0)));
}

}  // namespace

const std::vector<Command>& allCommands() {
  static const std::vector<Command> commands{
      {"import", "FILE", "import a YAML or JSON configuration file and print its site name", 1, 1, importFile},
      {"show", "", "print the stored configuration document", 0, 0, show},
      {"site", "", "print the site name of the stored configuration", 0, 0, site},
      {"clear", "", "remove the configuration and the settings that belong to it", 0, 0, clear},
      {"relays", "on|off", "allow or forbid the use of relays", 1, 1, relays},
      {"exit-node", "IP|none", "route traffic through the exit node at IP, or through none", 1, 1, exitNode},
      {"allow", "NAME", "let the device NAME reach this machine through the tunnel", 1, 1,
       [](CliContext& ctx) { setAllowed(ctx, true); }},
      {"block", "NAME", "block the device NAME", 1, 1, [](CliContext& ctx) { setAllowed(ctx, false); }},
      {"autostart", "on|off", "start the app when the user logs on", 1, 1, autostart},
  };
  // Starts from a copy of this file's list, so the static `commands` stays intact.
  static const std::vector<Command> all = [] {
    std::vector<Command> list = commands;
    // Each group function returns its vector by value, and the range-for keeps that temporary
    // alive while its entries are moved out.
    for (Command& command : serviceCommands()) list.push_back(std::move(command));
    for (Command& command : connectionCommands()) list.push_back(std::move(command));
    for (Command& command : pipelineCommands()) list.push_back(std::move(command));
    for (Command& command : deviceCommands()) list.push_back(std::move(command));
    for (Command& command : updateCommands()) list.push_back(std::move(command));
    return list;
  }();
  return all;
}
