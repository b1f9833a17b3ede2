#pragma once

// The window manager's operations on the app's main window that the tray and the home controller
// need. Failures throw std::runtime_error.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  // Hides the window; the app goes on in the tray.
  virtual void hide() = 0;
  // Destroys the main window, which ends the app.
  virtual void destroy() = 0;
};
