/*
 * Runs the default camera through a Qt capture session and forwards each new video frame as
 * frameArrived. start() uses the preview's sink or an owned one, then opens a camera; open()
 * replaces any earlier camera, and start failures become error text, signalled only when it
 * changes.
 */
#include "desktop/qr_scan/camera/camera_frame_source.h"

#include <QMediaDevices>
#include <QVariant>

// On Linux Qt's GStreamer backend was seen to hang at exit after using the camera; the FFmpeg one
// (V4L2 cameras) did not.
void preferReliableMediaBackend() {
#if defined(Q_OS_LINUX)
  // A backend already chosen in the environment is left as it is.
  if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
#endif
}

CameraFrameSource::CameraFrameSource(QObject* parent) : FrameSource(parent) {
  preferReliableMediaBackend();
  session_ = std::make_unique<QMediaCaptureSession>();
}

CameraFrameSource::~CameraFrameSource() {
  // The sink may belong to the preview, so its frames stop reaching this object before teardown.
  if (sink_) disconnect(sink_, nullptr, this, nullptr);
  if (camera_) camera_->stop();
  session_->setCamera(nullptr);
  session_->setVideoOutput(nullptr);
  session_->setVideoSink(nullptr);
}

void CameraFrameSource::start(QObject* preview) {
  if (preview) {
    session_->setVideoOutput(preview);
    sink_ = preview->property("videoSink").value<QVideoSink*>();
  }
  // Without a preview, or with one that has no videoSink property, an owned sink still delivers
  // frames.
  if (!sink_) {
    ownSink_ = std::make_unique<QVideoSink>();
    session_->setVideoSink(ownSink_.get());
    sink_ = ownSink_.get();
  }
  connect(sink_, &QVideoSink::videoFrameChanged, this, &FrameSource::frameArrived);

  if (QMediaDevices::videoInputs().isEmpty()) {
    setError(QStringLiteral("No camera was found on this computer.\nConnect a camera, or import the configuration from a file."));
    return;
  }
  open(QMediaDevices::defaultVideoInput());
}

void CameraFrameSource::open(const QCameraDevice& device) {
  if (camera_) {
    // The old camera leaves the session before it is destroyed.
    session_->setCamera(nullptr);
    camera_.reset();
  }
  torchOn_ = false;
  setError({});
  camera_ = std::make_unique<QCamera>(device);
  connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
    if (error != QCamera::NoError) setError(QStringLiteral("The camera could not be started: %1").arg(text));
  });
  session_->setCamera(camera_.get());
  camera_->start();
  // A camera that cannot start sets its error without always signalling it.
  if (camera_->error() != QCamera::NoError) {
    setError(QStringLiteral("The camera could not be started: %1").arg(camera_->errorString()));
  }
}

void CameraFrameSource::toggleTorch() {
  if (!camera_) return;
  const QCamera::TorchMode wanted = torchOn_ ? QCamera::TorchOff : QCamera::TorchOn;
  // torchOn_ follows only modes actually set; an unsupported one changes nothing.
  if (!camera_->isTorchModeSupported(wanted)) return;
  camera_->setTorchMode(wanted);
  torchOn_ = !torchOn_;
}

void CameraFrameSource::switchCamera() {
  const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
  if (cameras.size() < 2 || !camera_) return;
  const qsizetype current = cameras.indexOf(camera_->cameraDevice());
  // Wraps past the last device; a current device no longer listed gives index -1, so the first one
  // opens.
  open(cameras.at((current + 1) % cameras.size()));
}

void CameraFrameSource::setError(const QString& text) {
  if (error_ == text) return;
  error_ = text;
  emit errorTextChanged();
}
