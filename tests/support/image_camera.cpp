/*
 * Turns a chosen picture into a video frame and, once started, sends it every 20 ms to the
 * preview's sink and to listeners.
 */
#include "support/image_camera.h"

#include <QVariant>

#include "support/code_images.h"

ImageFrameSource::ImageFrameSource(QImage picture) {
  show(picture);
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, &ImageFrameSource::sendFrame);
}

void ImageFrameSource::start(QObject* preview) {
  started_ = true;
  if (preview) preview_ = preview->property("videoSink").value<QVideoSink*>();
  timer_.start();
}

void ImageFrameSource::show(const QImage& picture) {
  picture_ = picture;
  frame_ = picture.isNull() ? QVideoFrame() : code_images::videoFrame(picture);
}

void ImageFrameSource::sendFrame() {
  // A null picture gives an invalid frame, so ticks send nothing until show gets a real one.
  if (!frame_.isValid()) return;
  if (preview_) preview_->setVideoFrame(frame_);
  emit frameArrived(frame_);
}
