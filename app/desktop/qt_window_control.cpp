/*
 * Drives one Qt window for the platform layer: showing, hiding, focusing, destroying and preparing
 * it. A FrameWatcher owned by the control filters the window's close events and relays minimising
 * to the WindowEvents handlers; its fields are read anew at each event. The window is held by
 * QPointer, so any operation after the window is gone throws through window().
 */
#include "desktop/qt_window_control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

// Watches the window's close requests and state changes for the window events.
class QtWindowControl::FrameWatcher : public QObject {
 public:
  bool preventClose = false;
  WindowEvents events;

  void watch(QWindow* window) {
    window->installEventFilter(this);
    QObject::connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
      if (state == Qt::WindowMinimized && events.onMinimize) events.onMinimize();
    });
  }

 protected:
  // A close event first reports onClose; when closing is prevented it is then ignored and consumed
  // so the window stays open, otherwise it goes on to the window.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      if (events.onClose) events.onClose();
      if (preventClose) {
        event->ignore();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

QtWindowControl::QtWindowControl(QWindow* window, std::function<void()> afterDestroy)
    : afterDestroy_(std::move(afterDestroy)), watcher_(std::make_unique<FrameWatcher>()) {
  // Without a handler, destroying the window leaves the event loop with exit code 0.
  if (!afterDestroy_) afterDestroy_ = [] { QCoreApplication::exit(0); };
  if (window) attach(window);
}

QtWindowControl::~QtWindowControl() = default;

void QtWindowControl::attach(QWindow* window) {
  window_ = window;
  watcher_->watch(window);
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
  // The native window is released before afterDestroy_ runs, so that handler no longer has a
  // native window.
  w.destroy();
  afterDestroy_();
}

void QtWindowControl::prepare(const WindowOptions& options) {
  QWindow& w = window();
  Qt::WindowFlags flags = Qt::Window;
  if (!options.titleBar) flags |= Qt::FramelessWindowHint;
  if (options.skipTaskbar) flags |= Qt::Tool;
  w.setFlags(flags);
  w.setWindowStates(Qt::WindowNoState);
  w.setMinimumSize(options.minimumSize);
  // (1 << 24) - 1 is 16777215 in both directions.
  w.setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));  // no maximum (Qt's own limit)
  w.resize(options.size);
  QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // Example: an 800x600 size on an available area from (0,0) to (1919,1039) has centre
    // (959,519), so the top-left lands at (560,220).
    QRect frame(QPoint(), options.size);
    frame.moveCenter(screen->availableGeometry().center());
    w.setPosition(frame.topLeft());
  }
  // An invalid colour leaves the window's background as it was.
  if (options.background.isValid()) w.setProperty("color", options.background);
  w.setTitle(options.title);
}

void QtWindowControl::setPreventClose(bool prevent) {
  watcher_->preventClose = prevent;
}

void QtWindowControl::setEventHandlers(WindowEvents events) {
  watcher_->events = std::move(events);
}
