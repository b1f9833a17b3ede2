#include "commands_update.h"

#include "async/wait_for.h"
#include "platform/app_paths.h"
#include "services/settings_keys.h"
#include "services/version_service.h"
#include "text/printable.h"

namespace {

void version(CliContext& ctx) {
  ctx.out << async::waitFor(VersionService::getCurrentVersion(app_paths::assetsDirectory())) << Qt::endl;
}

void checkUpdate(CliContext& ctx) {
  const std::optional<QString> newer =
      async::waitFor(VersionService::checkForUpdate(VersionService::defaultCheckOptions(ctx.store)));
  // The check gives nothing both for "up to date" and for a server it could not ask (the
  // details are among the --verbose lines), so it does not claim to be up to date.
  if (newer) {
    ctx.out << "New version available: " << text::printableLine(*newer) << Qt::endl;
  } else {
    ctx.out << "No newer version found" << Qt::endl;
  }
}

void updateServer(CliContext& ctx) {
  if (ctx.args.isEmpty()) {
    ctx.out << text::printableLine(VersionService::updateServer(ctx.store)) << Qt::endl;
    return;
  }
  const QString value = ctx.args.at(0).trimmed();
  if (value == QStringLiteral("default")) {
    ctx.store.remove(settings_keys::kUpdateServer);
    return;
  }
  try {
    VersionService::versionFileUrl(value);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  ctx.store.writeText(settings_keys::kUpdateServer, value);
}

}  // namespace

std::vector<Command> updateCommands() {
  return {
      {"version", "", "print the version of the app", 0, 0, version},
      {"check-update", "", "ask the update server whether a newer version is published", 0, 0, checkUpdate},
      {"update-server", "[URL|default]", "print or set the update server's address (https://host)", 0, 1, updateServer},
  };
}
