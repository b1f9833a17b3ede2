#pragma once

#include <QString>
#include <functional>
#include <vector>

// One entry of the tray icon's context menu. The tray facility gives every item a fresh id each
// time a menu is set and reports a click with the item as it was set.
struct TrayMenuItem {
  enum class Kind { Normal, Separator };

  QString key;  // empty for separators
  Kind kind = Kind::Normal;
  QString label;
  bool enabled = true;
  int id = 0;  // assigned by the tray facility

  static TrayMenuItem separator() { return TrayMenuItem{QString(), Kind::Separator, QString(), false, 0}; }
  bool operator==(const TrayMenuItem& other) const = default;
};

// What the tray icon reports; every handler may be empty.
struct TrayIconEvents {
  std::function<void()> iconClicked;       // left button
  std::function<void()> iconRightClicked;  // right button (the menu pops up on its own as well)
  std::function<void(const TrayMenuItem&)> menuItemClicked;
};

// The icon in the notification area with its tooltip and context menu. Failures throw
// std::runtime_error with a text for the user.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // Shows the icon read from `assetPath`, a path inside the app's asset folder.
  virtual void setIcon(const QString& assetPath) = 0;
  virtual void setToolTip(const QString& text) = 0;
  // Replaces the whole context menu.
  virtual void setContextMenu(const std::vector<TrayMenuItem>& items) = 0;
  // Opens the context menu at the pointer, unless it is open already.
  virtual void popUpContextMenu() = 0;
  virtual void setEventHandlers(TrayIconEvents events) = 0;
};
