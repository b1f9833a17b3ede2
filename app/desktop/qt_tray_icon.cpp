#include "desktop/qt_tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTextDocument>
#include <stdexcept>

QtTrayIcon::QtTrayIcon(QString assetsDirectory, QObject* parent)
    : QObject(parent), assetsDirectory_(std::move(assetsDirectory)) {
  connect(&icon_, &QSystemTrayIcon::activated, this, &QtTrayIcon::onActivated);
}

QtTrayIcon::~QtTrayIcon() {
  icon_.setContextMenu(nullptr);
  delete menu_.data();
}

void QtTrayIcon::showMessage(const QString& title, const QString& body, QSystemTrayIcon::MessageIcon icon, int shownForMs) {
  icon_.showMessage(title, body, icon, shownForMs);
}

void QtTrayIcon::setIcon(const QString& assetPath) {
  const QString path = QDir(assetsDirectory_).filePath(assetPath);
  if (!QFileInfo(path).isFile()) {
    throw std::runtime_error(QStringLiteral("icon file not found: %1").arg(path).toStdString());
  }
  const QIcon icon(path);
  if (icon.availableSizes().isEmpty()) {
    throw std::runtime_error(QStringLiteral("icon file cannot be read: %1").arg(path).toStdString());
  }
  icon_.setIcon(icon);
  // Qt docks the icon as soon as a tray host is there, also when one starts later.
  icon_.show();
}

void QtTrayIcon::setToolTip(const QString& text) {
#ifdef Q_OS_WIN
  // The taskbar shows a tooltip as plain text.
  icon_.setToolTip(text);
#else
  // Qt draws the tooltip of an icon docked in an X11 tray host as a widget tooltip, which reads
  // any text that looks like markup as markup, and StatusNotifierItem hosts may read markup too.
  // Such a text (a site name can be "<font size=7>...") goes as markup that shows it as written;
  // every other text goes as it is.
  icon_.setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text);
#endif
}

void QtTrayIcon::setContextMenu(const std::vector<TrayMenuItem>& items) {
  auto* menu = new QMenu();
  std::vector<TrayMenuItem> numbered;
  numbered.reserve(items.size());
  for (TrayMenuItem item : items) {
    item.id = nextId_++;
    if (item.kind == TrayMenuItem::Kind::Separator) {
      menu->addSeparator();
    } else {
      // A label is plain text: "&" would otherwise mark a keyboard mnemonic and vanish.
      QString text = item.label;
      text.replace(QLatin1Char('&'), QStringLiteral("&&"));
      QAction* action = menu->addAction(text);
      action->setEnabled(item.enabled);
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { onItemTriggered(id); });
    }
    numbered.push_back(std::move(item));
  }
  items_ = std::move(numbered);
  QMenu* previous = menu_;
  menu_ = menu;
  icon_.setContextMenu(menu);
  // The previous menu may be open or delivering a click right now.
  if (previous) previous->deleteLater();
}

void QtTrayIcon::popUpContextMenu() {
  if (menu_ && !menu_->isVisible()) menu_->popup(QCursor::pos());
}

void QtTrayIcon::setEventHandlers(TrayIconEvents events) {
  events_ = std::move(events);
}

void QtTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger && events_.iconClicked) {
    events_.iconClicked();
  } else if (reason == QSystemTrayIcon::Context && events_.iconRightClicked) {
    events_.iconRightClicked();
  }
}

void QtTrayIcon::onItemTriggered(int id) {
  // Only the menu held now counts: a click that arrives from a replaced menu finds no item.
  for (const TrayMenuItem& item : items_) {
    if (item.id == id) {
      if (events_.menuItemClicked) events_.menuItemClicked(item);
      return;
    }
  }
}
