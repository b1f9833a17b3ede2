// zxing-cpp 1.4 gives text as UTF-8 only with this set; the next release makes it the default.
#define ZX_USE_UTF8

#include "desktop/qr_scan/camera/barcode_decoder.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <ZXing/ReadBarcode.h>
#include <optional>

namespace barcode_decoder {
namespace {

// Where a frame's luminance is and how zxing reads it.
struct LuminanceLayout {
  int plane = 0;
  int byteOffset = 0;  // of the first pixel's relevant byte within its pixel
  ZXing::ImageFormat format = ZXing::ImageFormat::Lum;
  int pixelStride = 0;  // 0: the format's own
};

std::optional<LuminanceLayout> layoutOf(QVideoFrameFormat::PixelFormat format) {
  using F = QVideoFrameFormat;
  using Z = ZXing::ImageFormat;
  switch (format) {
    // Planar and semi-planar YUV: the first plane is the 8-bit luminance itself.
    case F::Format_Y8:
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
      return LuminanceLayout{};
    // 16-bit luminance, little endian: its high byte is enough.
    case F::Format_Y16:
    case F::Format_P010:
    case F::Format_P016:
      return LuminanceLayout{0, 1, Z::Lum, 2};
    // Packed 4:2:2: every other byte is a luminance sample.
    case F::Format_YUYV:
      return LuminanceLayout{0, 0, Z::Lum, 2};
    case F::Format_UYVY:
      return LuminanceLayout{0, 1, Z::Lum, 2};
    // 32-bit RGB formats are named by their byte order in memory.
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
      return LuminanceLayout{0, 0, Z::XRGB};
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
      return LuminanceLayout{0, 0, Z::BGRX};
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
      return LuminanceLayout{0, 0, Z::XBGR};
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
      return LuminanceLayout{0, 0, Z::RGBX};
    default:
      return std::nullopt;
  }
}

BarcodeCapture read(const ZXing::ImageView& view) {
  BarcodeCapture capture;
  // Every format, the decoder's own search effort: nothing is restricted.
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view)) {
    if (!result.isValid()) continue;
    DetectedBarcode barcode;
    if (result.contentType() != ZXing::ContentType::Binary) {
      barcode.text = QString::fromStdString(result.text());
    }
    capture.barcodes.append(barcode);
  }
  return capture;
}

}  // namespace

BarcodeCapture decode(const QImage& image) {
  if (image.isNull()) return {};
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  return read(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                               static_cast<int>(grey.bytesPerLine())));
}

BarcodeCapture decode(const QVideoFrame& frame) {
  QVideoFrame mapped(frame);
  if (!mapped.isValid() || !mapped.map(QVideoFrame::ReadOnly)) return {};
  BarcodeCapture capture;
  const QVideoFrameFormat::PixelFormat format = mapped.pixelFormat();
  if (format == QVideoFrameFormat::Format_Jpeg) {
    // Webcams often send Motion JPEG: each frame is a whole JPEG file.
    capture = decode(QImage::fromData(mapped.bits(0), mapped.mappedBytes(0), "JPEG"));
  } else if (const std::optional<LuminanceLayout> layout = layoutOf(format)) {
    const uint8_t* pixels = mapped.bits(layout->plane);
    if (pixels) {
      capture = read(ZXing::ImageView(pixels + layout->byteOffset, mapped.width(), mapped.height(), layout->format,
                                      mapped.bytesPerLine(layout->plane), layout->pixelStride));
    }
  }
  mapped.unmap();
  return capture;
}

}  // namespace barcode_decoder
