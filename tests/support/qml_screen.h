#pragma once

#include <QColor>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

// The app's root (MyApp) loaded from the QML module into a window of its own, for screen tests:
// items are found by objectName, pressed with the mouse or the keyboard, and the window grabbed.
class QmlScreen {
 public:
  // Loads MyApp with `controller`, shows it at 450 x 700 and waits until it is on screen.
  explicit QmlScreen(QObject* controller);
  ~QmlScreen();

  QQuickWindow* window() const { return window_; }
  // The item with that objectName, or nullptr. Searches everything under the window, Loader
  // contents and popups included.
  QQuickItem* find(const QString& objectName) const;
  // Visible on screen: the item and all its ancestors are visible.
  bool shows(const QString& objectName) const;
  // Lets bindings and Loaders settle and a frame be drawn.
  void settle();
  void click(QQuickItem* item);
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // A frame as drawn, in device pixels.
  QImage grab();
  // Saves a grab as <build>/screenshots/<name>.png and gives the image.
  QImage screenshot(const QString& name);
  // The colour at a point of the window, in logical coordinates.
  QColor pixelAt(const QImage& frame, QPointF logicalPoint) const;
  // An item's rectangle in window coordinates.
  QRectF rectOf(QQuickItem* item) const;

 private:
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
};

// How many delegates a list view has made so far: the children of its content item whose
// objectName starts with `delegatePrefix`. A view makes only the delegates in and near its viewport.
int delegatesMade(QQuickItem* listView, const QString& delegatePrefix);
