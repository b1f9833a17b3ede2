/*
 * Shows, hides, focuses and destroys one window for the app; every call goes through window(),
 * which throws once the window is gone, and destroy() ends with the afterDestroy callback.
 */
#include "platform/qt_window_control.h"

#include <QCoreApplication>
#include <stdexcept>

QtWindowControl::QtWindowControl(QWindow* window, std::function<void()> afterDestroy)
    : window_(window), afterDestroy_(std::move(afterDestroy)) {
  // Without a callback, destroying the window quits the application with exit code 0.
  if (!afterDestroy_) afterDestroy_ = [] { QCoreApplication::exit(0); };
}

QWindow& QtWindowControl::window() {
  if (!window_) throw std::runtime_error("the main window no longer exists");
  return *window_;
}

void QtWindowControl::show() {
  QWindow& w = window();
  // A minimised window would stay on the taskbar: bring it back to its normal size.
  if (w.windowStates() & Qt::WindowMinimized) w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
  w.show();
}

void QtWindowControl::hide() {
  window().hide();
}

void QtWindowControl::focus() {
  QWindow& w = window();
  w.raise();
  w.requestActivate();
}

void QtWindowControl::destroy() {
  QWindow& w = window();
  w.hide();
  // Hidden first, then its platform window released; the callback runs last.
  w.destroy();
  afterDestroy_();
}
