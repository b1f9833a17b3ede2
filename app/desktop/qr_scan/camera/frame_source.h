#pragma once

#include <QObject>
#include <QString>
#include <QVideoFrame>

#include "desktop/qr_scan/qr_scan_camera.h"

// A camera as the barcode scanner uses it: frames as they come, a preview on screen, the torch
// and the choice between the system's cameras.
class FrameSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Starts the frames, showing them in `preview` (a QML VideoOutput; null for no preview).
  virtual void start(QObject* preview) = 0;
  virtual void toggleTorch() = 0;
  // Changes to the next of the system's cameras.
  virtual void switchCamera() = 0;
  // Why no frames come (no camera, or it failed); empty while it works.
  virtual QString errorText() const = 0;

 signals:
  void frameArrived(const QVideoFrame& frame);
  void errorTextChanged();
};
