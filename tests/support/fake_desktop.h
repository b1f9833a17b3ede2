/*
 * Test doubles for the tray icon, desktop notifier and window control that record each call in
 * public fields and throw std::runtime_error when a test sets their failure flags, so a test can
 * check both what the code asked for and how it copes with a refusal.
 */
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop_notifier.h"
#include "platform/tray_icon.h"
#include "platform/window_control.h"

// Fakes of the tray, notification and window facilities that record what they were asked and
// fail on request.

class FakeTrayIcon : public TrayIcon {
 public:
  void setIcon(const QString& assetPath) override {
    // Counted before the failure check, so refused requests count too, while iconPath keeps the
    // last accepted path.
    ++iconRequests;
    if (failIcon) throw std::runtime_error("icon broken");
    iconPath = assetPath;
  }
  void setToolTip(const QString& text) override { toolTips.push_back(text); }
  void setContextMenu(const std::vector<TrayMenuItem>& items) override {
    if (failMenu) throw std::runtime_error("menu broken");
    std::vector<TrayMenuItem> numbered = items;
    // Ids run on across menus from nextId: a first menu of three items gets 1 to 3 and the next
    // starts at 4; a refused menu records nothing and uses no id.
    for (TrayMenuItem& item : numbered) item.id = nextId++;
    menus.push_back(std::move(numbered));
  }
  void popUpContextMenu() override { ++popUps; }
  void setEventHandlers(TrayIconEvents e) override { events = std::move(e); }

  // The item with `key` in the menu set last.
  std::optional<TrayMenuItem> item(const QString& key) const {
    // Only the newest menu is searched, and there is none before the first setContextMenu.
    if (menus.empty()) return std::nullopt;
    for (const TrayMenuItem& i : menus.back()) {
      if (i.key == key) return i;
    }
    return std::nullopt;
  }
  // Nothing at all was asked of the icon.
  bool untouched() const { return iconRequests == 0 && toolTips.empty() && menus.empty(); }

  bool failIcon = false;
  bool failMenu = false;
  int iconRequests = 0;
  QString iconPath;
  std::vector<QString> toolTips;
  std::vector<std::vector<TrayMenuItem>> menus;
  int popUps = 0;
  TrayIconEvents events;
  int nextId = 1;
};

class FakeNotifier : public DesktopNotifier {
 public:
  QCoro::Task<void> setup(QString appName) override {
    ++setupCalls;
    // Each call uses up one planned failure: with failingSetups at 2 the first two calls throw and
    // the third sets appName, while setupCalls counts all three.
    if (failingSetups > 0) {
      --failingSetups;
      throw std::runtime_error("no notification service");
    }
    this->appName = appName;
    co_return;
  }
  QCoro::Task<void> show(DesktopNotification notification) override {
    if (failShow) throw std::runtime_error("refused");
    shown.push_back(notification);
    // onShown runs before show returns, right after the notification is recorded.
    if (notification.onShown) notification.onShown();
    co_return;
  }

  int failingSetups = 0;
  bool failShow = false;
  int setupCalls = 0;
  QString appName;
  std::vector<DesktopNotification> shown;
};

class FakeWindow : public WindowControl {
 public:
  void show() override {
    // A refused call records nothing, so calls lists only the calls that succeeded.
    if (fail) throw std::runtime_error("no window");
    calls.push_back("show");
  }
  void focus() override {
    if (fail) throw std::runtime_error("no window");
    calls.push_back("focus");
  }
  void hide() override {
    if (fail) throw std::runtime_error("no window");
    calls.push_back("hide");
  }
  void destroy() override {
    if (fail) throw std::runtime_error("no window");
    calls.push_back("destroy");
  }

  bool fail = false;
  std::vector<std::string> calls;
};
