#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "desktop/qr_scan/camera/barcode_capture.h"

class BarcodeScanner;

// The state of one QR scan page: its camera scanner, and the one result it hands back. The page
// closes at the first detection whose first barcode has a text value, or by the back arrow with
// no result; later detections are ignored. Closing releases the camera at once. Each page gets its
// state from QrScanPages, and QML reaches it through its properties and invokables.
class QrScanPageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString cameraError READ cameraError NOTIFY cameraErrorChanged)

 public:
  // Takes `scanner` as its child until the page closes.
  QrScanPageState(std::unique_ptr<BarcodeScanner> scanner, QObject* parent = nullptr);
  // A page torn down without closing (the window went away) hands back nothing.
  ~QrScanPageState() override;

  // Why the camera shows no picture; empty while it works.
  QString cameraError() const { return cameraError_; }
  bool hasReturned() const { return hasReturned_; }

  // The page is on screen: the camera starts, its picture shown in `videoOutput`.
  Q_INVOKABLE void attachPreview(QObject* videoOutput);
  Q_INVOKABLE void toggleTorch();
  Q_INVOKABLE void switchCamera();
  // The back arrow: closes with no result.
  Q_INVOKABLE void goBack();

  // Each detection of the scanner.
  void onDetect(const BarcodeCapture& capture);

 signals:
  void cameraErrorChanged();
  // The page should leave the screen.
  void closeRequested();
  // The page's result, once: the text read, or none.
  void finished(const std::optional<QString>& result);

 private:
  void close(std::optional<QString> result);
  void updateCameraError();

  void dispose();

  BarcodeScanner* scanner_;  // a child; null once disposed
  QString cameraError_;
  bool hasReturned_ = false;
};
