#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <chrono>
#include <memory>

#include "desktop/qr_scan/camera/barcode_capture.h"
#include "desktop/qr_scan/camera/frame_source.h"

// The camera barcode scanner: reads the barcodes in a source's frames off the UI thread, so that
// the preview stays smooth, and reports each frame that holds any. One frame is decoded at a time
// and at most one per `interval`; frames arriving meanwhile are skipped (a camera sends the same
// picture many times a second). Destroying it releases the source (the camera); a decode still
// running finishes on its worker and is dropped.
class BarcodeScanner : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultInterval = kDefaultScanInterval;

  explicit BarcodeScanner(std::unique_ptr<FrameSource> source, std::chrono::milliseconds interval = kDefaultInterval,
                          QObject* parent = nullptr);
  ~BarcodeScanner() override;

  FrameSource& source() { return *source_; }

 signals:
  // A decoded frame held barcodes.
  void detected(const BarcodeCapture& capture);
  // A frame was decoded, with or without barcodes.
  void frameDecoded();

 private:
  void onFrame(const QVideoFrame& frame);
  void onDecoded();

  std::unique_ptr<FrameSource> source_;
  std::chrono::milliseconds interval_;
  QFutureWatcher<BarcodeCapture> decoding_;
  // Until its result has been taken, even when the worker is already done.
  bool decodeRunning_ = false;
  std::chrono::steady_clock::time_point lastStart_{};
};
