/*
 * Feeds camera frames to background decodes one at a time: each frame either starts a decode
 * watched by decoding_ or is dropped, and the watcher's finished signal clears the busy flag and
 * emits the results.
 */
#include "desktop/qr_scan/camera/barcode_scanner.h"

#include <QtConcurrent/QtConcurrentRun>

#include "desktop/qr_scan/camera/barcode_decoder.h"

BarcodeScanner::BarcodeScanner(std::unique_ptr<FrameSource> source, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), source_(std::move(source)), interval_(interval) {
  connect(source_.get(), &FrameSource::frameArrived, this, &BarcodeScanner::onFrame);
  connect(&decoding_, &QFutureWatcherBase::finished, this, &BarcodeScanner::onDecoded);
}

BarcodeScanner::~BarcodeScanner() {
  // No result of a decode still running may arrive; the frame it holds is its own copy.
  decoding_.disconnect(this);
  source_.reset();
}

void BarcodeScanner::onFrame(const QVideoFrame& frame) {
  if (decodeRunning_ || !frame.isValid()) return;
  const auto now = std::chrono::steady_clock::now();
  // A zero lastStart_ lets the first frame through; with a 200 ms interval, a frame 150 ms after
  // the last start is skipped.
  if (lastStart_ != std::chrono::steady_clock::time_point{} && now - lastStart_ < interval_) return;
  lastStart_ = now;
  decodeRunning_ = true;
  decoding_.setFuture(QtConcurrent::run([frame] { return barcode_decoder::decode(frame); }));
}

void BarcodeScanner::onDecoded() {
  decodeRunning_ = false;
  const BarcodeCapture capture = decoding_.result();
  emit frameDecoded();
  if (!capture.barcodes.isEmpty()) emit detected(capture);
}
