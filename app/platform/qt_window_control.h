#pragma once

#include <QPointer>
#include <QWindow>
#include <functional>

#include "platform/window_control.h"

// The window operations on a Qt window (a widget's window handle or a Qt Quick window).
class QtWindowControl : public WindowControl {
 public:
  // `afterDestroy` ends the app once the window is gone; by default it leaves the event loop.
  explicit QtWindowControl(QWindow* window, std::function<void()> afterDestroy = {});

  void show() override;
  void focus() override;
  void hide() override;
  void destroy() override;

 private:
  QWindow& window();

  QPointer<QWindow> window_;
  std::function<void()> afterDestroy_;
};
