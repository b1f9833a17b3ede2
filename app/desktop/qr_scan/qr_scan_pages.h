#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>

#include "desktop/qr_scan/qr_scan_camera.h"
#include "pages/qr_scan_navigator.h"

class QJSEngine;
class QQmlEngine;

// The QR scan navigation of the screens: scan() asks the window to push a QRScanPage over the
// home page (pageRequested), gives the page its state when it comes on screen (openPage) and
// waits for the page's result. One page at a time. The camera and the decoder behind the pages
// come from the camera library, loaded with the first scan. The program installs one before it
// loads the screens; QML reaches it as the singleton QrScanPages.
class QrScanPages : public QObject, public QrScanNavigator {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // `cameras` makes the camera of each page (empty: the system's cameras); `interval` is the
  // scanner's decode interval. No default constructor: QML would make its own singleton with it
  // instead of asking create() for the installed one.
  explicit QrScanPages(FrameSourceFactory cameras, std::chrono::milliseconds interval = kDefaultScanInterval,
                       QObject* parent = nullptr);
  ~QrScanPages() override;

  // The one the screens use; the caller keeps ownership. Destroying it uninstalls it.
  static void install(QrScanPages* pages);
  // The installed one; without one (screens loaded on their own), one whose pages have no camera.
  static QrScanPages* create(QQmlEngine* qml, QJSEngine* js);

  // The page's text, or none when the user went back. Fails when no window took the page, or
  // when the camera library cannot be loaded.
  QCoro::Task<std::optional<QString>> scan() override;

  // A QRScanPage came on screen: its state, owned by `page` (null when the camera library cannot
  // be loaded).
  Q_INVOKABLE QObject* openPage(QObject* page);

 signals:
  // The window pushes a QRScanPage.
  void pageRequested();

 private:
  struct PendingScan;
  enum class Cameras { Given, System, None };

  // The camera library, loaded now if it was not yet; null, with the reason, if it cannot be.
  QrScanCamera* camera(QString* error);

  FrameSourceFactory cameras_;
  Cameras which_;
  std::chrono::milliseconds interval_;
  // The scan waiting for its page; lives in that scan's frame.
  PendingScan* pending_ = nullptr;
};
