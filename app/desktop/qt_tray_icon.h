#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <vector>

#include "platform/tray_icon.h"

// The tray icon through Qt Widgets: the notification area of Windows, or an XEmbed / status
// notifier tray on Linux desktops. Needs a QApplication.
class QtTrayIcon : public QObject, public TrayIcon {
  Q_OBJECT
 public:
  // `assetsDirectory` is the folder that asset paths are relative to.
  explicit QtTrayIcon(QString assetsDirectory, QObject* parent = nullptr);
  ~QtTrayIcon() override;

  void setIcon(const QString& assetPath) override;
  void setToolTip(const QString& text) override;
  void setContextMenu(const std::vector<TrayMenuItem>& items) override;
  void popUpContextMenu() override;
  void setEventHandlers(TrayIconEvents events) override;

  // A balloon message by the icon; Windows 10 and later show it as a toast.
  void showMessage(const QString& title, const QString& body, QSystemTrayIcon::MessageIcon icon, int shownForMs);

  // What is on screen now, for checks and diagnostics.
  const QSystemTrayIcon& systemTrayIcon() const { return icon_; }
  QMenu* contextMenu() const { return menu_; }

 private:
  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void onItemTriggered(int id);

  QString assetsDirectory_;
  QSystemTrayIcon icon_;
  QPointer<QMenu> menu_;
  std::vector<TrayMenuItem> items_;
  TrayIconEvents events_;
  int nextId_ = 1;
};
