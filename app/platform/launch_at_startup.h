#pragma once

#include <QString>
#include <QStringList>

// The per-user entry that starts the program when the user logs on. setup() only describes the
// entry; enable() and disable() create and delete it. All three throw std::runtime_error on failure.
class LaunchAtStartup {
 public:
  virtual ~LaunchAtStartup() = default;
  virtual void setup(const QString& appName, const QString& programPath, const QStringList& arguments) = 0;
  virtual void enable() = 0;
  virtual void disable() = 0;
  virtual bool isEnabled() const = 0;
};
