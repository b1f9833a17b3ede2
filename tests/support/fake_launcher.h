/*
 * Implements LaunchAtStartup in memory. failSetup makes setup() throw, failSwitch makes enable()
 * and disable() throw before enabled changes, and isEnabled() reports the flag.
 */
#pragma once

#include <QStringList>
#include <stdexcept>

#include "platform/launch_at_startup.h"

// A launch-at-startup entry in memory that records its set-up and fails on request.
class FakeLauncher : public LaunchAtStartup {
 public:
  void setup(const QString& appName, const QString& programPath, const QStringList& arguments) override {
    if (failSetup) throw std::runtime_error("no registry");
    // Joins the arguments with '|', so after each successful setup setupWith holds exactly three
    // items, for example {"app", "/bin/app", "--a|--b"}.
    setupWith = {appName, programPath, arguments.join('|')};
  }
  void enable() override {
    if (failSwitch) throw std::runtime_error("access denied");
    enabled = true;
  }
  void disable() override {
    if (failSwitch) throw std::runtime_error("access denied");
    enabled = false;
  }
  bool isEnabled() const override { return enabled; }

  bool failSetup = false;
  bool failSwitch = false;
  bool enabled = false;
  QStringList setupWith;
};
