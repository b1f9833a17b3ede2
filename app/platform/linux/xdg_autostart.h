#pragma once

#include "platform/launch_at_startup.h"

// The launch-at-startup entry of freedesktop desktops: a .desktop file in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).
class XdgAutostart : public LaunchAtStartup {
 public:
  // An empty folder means the user's autostart folder.
  explicit XdgAutostart(QString autostartDirectory = {});

  void setup(const QString& appName, const QString& programPath, const QStringList& arguments) override;
  void enable() override;
  void disable() override;
  bool isEnabled() const override;

  QString entryPath() const;

  // The Exec value that runs the program with the arguments, quoted and escaped as desktop
  // entries require.
  static QString execLine(const QString& programPath, const QStringList& arguments);

 private:
  void requireSetup() const;

  QString directory_;
  QString appName_;
  QString programPath_;
  QStringList arguments_;
};
