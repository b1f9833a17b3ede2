/*
 * Wraps one StartupRegistryEntry built by setup(). enable, disable and isEnabled forward to it and
 * throw std::logic_error until setup() has run.
 */
#include "platform/win/qt/registry_launch_at_startup.h"

#include <QDir>
#include <stdexcept>

void RegistryLaunchAtStartup::setup(const QString& appName, const QString& programPath, const QStringList& arguments) {
  // An empty argument list is allowed; only the name and the path are required.
  if (appName.isEmpty() || programPath.isEmpty()) throw std::invalid_argument("launch at startup needs an application name and a program path");
  // setup() may run again; emplace replaces the earlier entry.
  std::vector<std::wstring> wideArguments;
  for (const QString& argument : arguments) wideArguments.push_back(argument.toStdWString());
  // Qt gives the program's path with forward slashes; Windows runs the entry as written.
  entry_.emplace(appName.toStdWString(), QDir::toNativeSeparators(programPath).toStdWString(), std::move(wideArguments));
}

const orlimo::win::StartupRegistryEntry& RegistryLaunchAtStartup::entry() const {
  if (!entry_) throw std::logic_error("launch at startup is used before setup()");
  return *entry_;
}

void RegistryLaunchAtStartup::enable() {
  entry().Enable();
}

void RegistryLaunchAtStartup::disable() {
  entry().Disable();
}

bool RegistryLaunchAtStartup::isEnabled() const {
  return entry().IsEnabled();
}
