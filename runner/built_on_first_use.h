#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "desktop/qt_tray_icon.h"
#include "platform/desktop_notifier.h"
#include "platform/tray_icon.h"

// Facilities that are built the first time one of their operations is called. The tray icon and
// the notifications each connect to the desktop (the D-Bus session bus on Linux) when they are
// made; the home controller first uses them after the window's first frame, so the start does not
// wait for that before it draws.
template <class Facility>
class BuiltOnFirstUse {
 public:
  using Factory = std::function<std::unique_ptr<Facility>()>;
  explicit BuiltOnFirstUse(Factory factory) : factory_(std::move(factory)) {}

  Facility& get() {
    if (!built_) built_ = factory_();
    return *built_;
  }

 private:
  Factory factory_;
  std::unique_ptr<Facility> built_;
};

class TrayIconBuiltOnFirstUse : public TrayIcon {
 public:
  explicit TrayIconBuiltOnFirstUse(BuiltOnFirstUse<QtTrayIcon>::Factory factory) : icon_(std::move(factory)) {}

  // The icon itself (built now if it was not yet), for the facilities that show through it.
  QtTrayIcon& icon() { return icon_.get(); }

  void setIcon(const QString& assetPath) override { icon_.get().setIcon(assetPath); }
  void setToolTip(const QString& text) override { icon_.get().setToolTip(text); }
  void setContextMenu(const std::vector<TrayMenuItem>& items) override { icon_.get().setContextMenu(items); }
  void popUpContextMenu() override { icon_.get().popUpContextMenu(); }
  void setEventHandlers(TrayIconEvents events) override { icon_.get().setEventHandlers(std::move(events)); }

 private:
  BuiltOnFirstUse<QtTrayIcon> icon_;
};

class NotifierBuiltOnFirstUse : public DesktopNotifier {
 public:
  explicit NotifierBuiltOnFirstUse(BuiltOnFirstUse<DesktopNotifier>::Factory factory)
      : notifier_(std::move(factory)) {}

  QCoro::Task<void> setup(QString appName) override { return notifier_.get().setup(std::move(appName)); }
  QCoro::Task<void> show(DesktopNotification notification) override {
    return notifier_.get().show(std::move(notification));
  }

 private:
  BuiltOnFirstUse<DesktopNotifier> notifier_;
};
