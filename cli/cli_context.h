#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>
#include <stdexcept>

#include "platform/launch_at_startup.h"
#include "platform/process_runner.h"
#include "platform/settings_store.h"

// The options given before the command word.
struct GlobalOptions {
  QString settingsDir;
  // The background service's address (loopback only); empty: the service's usual address.
  QString serviceUrl;
  bool help = false;
  bool verbose = false;  // show the services' diagnostic lines (on standard error)
};

// What a command works with: the facilities the entry point chose, its own arguments, and the
// stream for its results (diagnostics go to standard error).
struct CliContext {
  const GlobalOptions& options;
  SettingsStore& store;
  LaunchAtStartup& launcher;
  ProcessRunner& runner;
  QStringList args;
  QTextStream& out;
};

// Wrong usage: the command line itself is at fault (exit code 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
