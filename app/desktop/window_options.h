#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <functional>

// How the main window is prepared at start-up, before it is shown or kept hidden.
struct WindowOptions {
  QString title;
  QSize size;          // logical pixels; the window is centred on its screen
  QSize minimumSize;   // no maximum is set
  QColor background;   // painted behind the UI
  bool titleBar = true;       // the system's title bar with its buttons
  bool skipTaskbar = false;   // false: the window keeps its taskbar button
};

// What the user does to the window's frame. When closing is prevented, the close button only
// reports onClose; minimising always reports onMinimize after the fact.
struct WindowEvents {
  std::function<void()> onClose;
  std::function<void()> onMinimize;
};
