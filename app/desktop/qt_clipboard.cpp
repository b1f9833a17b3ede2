/*
 * Puts text on the application's clipboard and throws when the application has none.
 */
#include "desktop/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <stdexcept>

void QtClipboard::setText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) throw std::runtime_error("no clipboard in this application");
  clipboard->setText(text);
}
