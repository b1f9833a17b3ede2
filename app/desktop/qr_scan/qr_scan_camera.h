#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FrameSource;
class QObject;

// Makes a fresh source for each scan; the scan owns it and releases the camera by destroying it.
using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;

// How often the scanner decodes a frame at most, unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultScanInterval{100};

// The camera side of the QR scan pages: the camera (Qt Multimedia) and the barcode decoder. It
// lives in a library of its own (camera/), which the program loads with its first scan instead of
// at every start; the pages reach it only through this interface.
class QrScanCamera {
 public:
  // Called with the page's state and its result.
  using Finished = std::function<void(QObject* state, const std::optional<QString>& result)>;

  // The state of a page that came on screen, owned by `page`: it scans the frames of a source
  // that `cameras` makes, decoding at most one per `interval`, and hands its result to `finished`
  // once.
  virtual QObject* openPage(QObject* page, const FrameSourceFactory& cameras, std::chrono::milliseconds interval,
                            Finished finished) = 0;
  // The system's cameras.
  virtual FrameSourceFactory systemCameras() = 0;
  // No camera at all: its pages say that none is available.
  virtual FrameSourceFactory noCamera() = 0;

 protected:
  ~QrScanCamera() = default;
};

// The camera library's one entry point (a C name, looked up when the library is loaded). It also
// picks the media backend, before a page's preview loads Qt Multimedia.
extern "C" QrScanCamera* orlimoQrScanCamera();
