#pragma once

#include <QCamera>
#include <QMediaCaptureSession>
#include <QPointer>
#include <QVideoSink>
#include <memory>

#include "desktop/qr_scan/camera/frame_source.h"

// Picks the Qt Multimedia backend that this system's cameras work best with. Call before anything
// of Qt Multimedia loads (a preview item included); a backend the user chose stays.
void preferReliableMediaBackend();

// The system's cameras through Qt Multimedia: starts with the default camera and the torch off;
// frames reach the scanner through the preview's video sink (or a sink of its own without a
// preview). Destroying it stops and releases the camera.
class CameraFrameSource : public FrameSource {
  Q_OBJECT

 public:
  explicit CameraFrameSource(QObject* parent = nullptr);
  ~CameraFrameSource() override;

  void start(QObject* preview) override;
  void toggleTorch() override;
  void switchCamera() override;
  QString errorText() const override { return error_; }

 private:
  void open(const QCameraDevice& device);
  void setError(const QString& text);

  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QCamera> camera_;
  std::unique_ptr<QVideoSink> ownSink_;
  QPointer<QVideoSink> sink_;
  bool torchOn_ = false;
  QString error_;
};
