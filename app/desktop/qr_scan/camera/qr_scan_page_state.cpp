#include "desktop/qr_scan/camera/qr_scan_page_state.h"

#include <utility>

#include "desktop/qr_scan/camera/barcode_scanner.h"

QrScanPageState::QrScanPageState(std::unique_ptr<BarcodeScanner> scanner, QObject* parent)
    : QObject(parent), scanner_(scanner.release()) {
  scanner_->setParent(this);
  // Queued: a detection is handled after the scanner's own signal has returned, so that closing
  // may destroy the scanner.
  connect(scanner_, &BarcodeScanner::detected, this, &QrScanPageState::onDetect, Qt::QueuedConnection);
  connect(&scanner_->source(), &FrameSource::errorTextChanged, this, &QrScanPageState::updateCameraError);
  updateCameraError();
}

QrScanPageState::~QrScanPageState() {
  if (!hasReturned_) {
    hasReturned_ = true;
    dispose();
    emit finished(std::nullopt);
  }
}

void QrScanPageState::attachPreview(QObject* videoOutput) {
  if (scanner_) scanner_->source().start(videoOutput);
}

void QrScanPageState::toggleTorch() {
  if (scanner_) scanner_->source().toggleTorch();
}

void QrScanPageState::switchCamera() {
  if (scanner_) scanner_->source().switchCamera();
}

void QrScanPageState::goBack() {
  if (!hasReturned_) close(std::nullopt);
}

void QrScanPageState::onDetect(const BarcodeCapture& capture) {
  if (hasReturned_ || capture.barcodes.isEmpty()) return;
  // Only the first barcode counts; one without text (binary content) is skipped and scanning
  // goes on.
  const std::optional<QString>& text = capture.barcodes.first().text;
  if (!text) return;
  close(*text);
}

void QrScanPageState::close(std::optional<QString> result) {
  hasReturned_ = true;
  dispose();
  emit closeRequested();
  emit finished(result);
}

void QrScanPageState::dispose() {
  delete std::exchange(scanner_, nullptr);  // releases the camera
}

void QrScanPageState::updateCameraError() {
  const QString text = scanner_ ? scanner_->source().errorText() : QString();
  if (text == cameraError_) return;
  cameraError_ = text;
  emit cameraErrorChanged();
}
