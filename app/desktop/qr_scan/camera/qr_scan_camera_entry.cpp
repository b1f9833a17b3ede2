// The camera library's entry point: the pages' states over the real scanner and cameras.
#include <QtGlobal>

#include "desktop/qr_scan/camera/barcode_scanner.h"
#include "desktop/qr_scan/camera/camera_frame_source.h"
#include "desktop/qr_scan/camera/qr_scan_page_state.h"
#include "desktop/qr_scan/qr_scan_camera.h"

namespace {

// A camera that is not there.
class NoCamera : public FrameSource {
 public:
  // Starting does nothing and the error text never changes, so errorTextChanged never fires; the
  // page state still shows the message because its constructor reads errorText() once.
  void start(QObject*) override {}
  void toggleTorch() override {}
  void switchCamera() override {}
  QString errorText() const override { return QStringLiteral("No camera is available."); }
};

class CameraLibrary final : public QrScanCamera {
 public:
  QObject* openPage(QObject* page, const FrameSourceFactory& cameras, std::chrono::milliseconds interval,
                    Finished finished) override {
    // The state is a child of `page`, so the page's destruction deletes it, and its destructor
    // then reports no result if none was given.
    auto* state = new QrScanPageState(std::make_unique<BarcodeScanner>(cameras(), interval), page);
    // The lambda hands the state itself over as `from`, which is how QrScanPages tells this page's
    // result from another's.
    QObject::connect(state, &QrScanPageState::finished, state,
                     [state, finished = std::move(finished)](const std::optional<QString>& result) { finished(state, result); });
    return state;
  }

  FrameSourceFactory systemCameras() override {
    return [] { return std::make_unique<CameraFrameSource>(); };
  }

  FrameSourceFactory noCamera() override {
    return [] { return std::make_unique<NoCamera>(); };
  }
};

}  // namespace

extern "C" Q_DECL_EXPORT QrScanCamera* orlimoQrScanCamera() {
  // Runs on every call, while the library object below is made on the first call only and lives
  // until the process ends.
  preferReliableMediaBackend();
  static CameraLibrary library;
  return &library;
}
