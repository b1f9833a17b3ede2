#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVideoSink>

#include "desktop/qr_scan/camera/frame_source.h"

// A camera that films a picture the test chooses: once started it sends the picture as a frame
// every 20 ms, as a camera sends frames, and shows it in the preview. Counts the presses of the
// torch and camera buttons.
class ImageFrameSource : public FrameSource {
  Q_OBJECT

 public:
  explicit ImageFrameSource(QImage picture = {});

  void start(QObject* preview) override;
  void toggleTorch() override { ++torchToggles; }
  void switchCamera() override { ++cameraSwitches; }
  QString errorText() const override { return {}; }

  // Films this picture from now on.
  void show(const QImage& picture);
  bool started() const { return started_; }

  int torchToggles = 0;
  int cameraSwitches = 0;

 private:
  void sendFrame();

  QImage picture_;
  QVideoFrame frame_;
  QPointer<QVideoSink> preview_;
  QTimer timer_;
  bool started_ = false;
};

// Makes the ImageFrameSource of each scan, filming `picture`; keeps track of the last one made
// (null once its scan released it).
struct ImageCamera {
  QImage picture;
  QPointer<ImageFrameSource> last;
  int made = 0;

  FrameSourceFactory factory() {
    return [this] {
      auto source = std::make_unique<ImageFrameSource>(picture);
      last = source.get();
      ++made;
      return source;
    };
  }
};
