#pragma once

#include <optional>

#include "platform/launch_at_startup.h"
#include "platform/win/startup_registry_entry.h"

// Launch at startup on Windows: the current user's Run entry and its StartupApproved mark
// (orlimo::win::StartupRegistryEntry). Failures carry the system's message.
class RegistryLaunchAtStartup final : public LaunchAtStartup {
 public:
  void setup(const QString& appName, const QString& programPath, const QStringList& arguments) override;
  void enable() override;
  void disable() override;
  bool isEnabled() const override;

 private:
  const orlimo::win::StartupRegistryEntry& entry() const;

  std::optional<orlimo::win::StartupRegistryEntry> entry_;
};
