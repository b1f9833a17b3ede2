#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <memory>

#include "platform/window_control.h"
#include "desktop/window_options.h"

// The window operations on a Qt window (a widget's window handle or a Qt Quick window).
class QtWindowControl : public WindowControl {
 public:
  // `afterDestroy` ends the app once the window is gone; by default it leaves the event loop.
  // The window may be given later with attach().
  explicit QtWindowControl(QWindow* window = nullptr, std::function<void()> afterDestroy = {});
  ~QtWindowControl() override;

  void attach(QWindow* window);
  bool attached() const { return !window_.isNull(); }

  void show() override;
  void focus() override;
  void hide() override;
  void destroy() override;

  // Gives the window its frame, size, limits, place, background and title, and brings a
  // full-screen, maximised or minimised window back to its normal state. Does not show it.
  void prepare(const WindowOptions& options);
  // Prevented, the close button no longer closes the window and only reports the close event.
  void setPreventClose(bool prevent);
  void setEventHandlers(WindowEvents events);

 private:
  class FrameWatcher;
  QWindow& window();

  QPointer<QWindow> window_;
  std::function<void()> afterDestroy_;
  std::unique_ptr<FrameWatcher> watcher_;
};
