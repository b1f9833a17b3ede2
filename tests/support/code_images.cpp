/*
 * Makes pictures of codes for tests by running the qrencode and zint programs and decoding the PNG
 * they print, then lays pictures out on white and turns them into camera frames of a chosen pixel
 * format. Each code maker goes through run, which reports any failure through gtest and gives a
 * null image; the layout and frame functions take such images as their input.
 */
#include "support/code_images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QVideoFrame>

namespace code_images {
namespace {

// Writes input to the program's standard input and closes it so the program sees the end, waits up
// to 10 s for the start and 30 s for the finish, and decodes standard output as PNG; a null image
// stays null through the format conversion.
QImage run(const QString& program, const QStringList& arguments, const QByteArray& input) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10'000)) {
    ADD_FAILURE() << program.toStdString() << " could not be started (scripts/install-deps installs it)";
    return {};
  }
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(30'000);
  const QByteArray png = process.readAllStandardOutput();
  QImage image = QImage::fromData(png, "PNG");
  if (image.isNull()) {
    ADD_FAILURE() << program.toStdString() << " made no picture: " << process.readAllStandardError().toStdString();
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

// The three weights add up to 1024 and 0x200 is half of that, so the shift by 10 rounds to
// nearest: white (255, 255, 255) gives (1024 * 255 + 512) >> 10 = 255.
uchar luma(QRgb pixel) {
  return static_cast<uchar>((306 * qRed(pixel) + 601 * qGreen(pixel) + 117 * qBlue(pixel) + 0x200) >> 10);
}

}  // namespace

QImage qrCode(const QByteArray& data, bool eightBit) {
  // "-o -" sends the PNG to standard output, where run reads it.
  QStringList arguments{"-o", "-", "-t", "PNG", "-s", "4", "-m", "4"};
  if (eightBit) arguments << "-8";
  return run(QStringLiteral("qrencode"), arguments, data);
}

QImage code128(const QString& text) {
  // No input: the text is passed on the command line, and --direct sends the picture to standard
  // output.
  return run(QStringLiteral("zint"), {"-b", "20", "--scale", "2", "-d", text, "--direct"}, {});
}

QImage sideBySide(const QImage& left, const QImage& right) {
  // A white gap of 40 pixels separates the two; pictures of 100x100 and 60x80 give one of 200x100.
  QImage both(left.width() + right.width() + 40, std::max(left.height(), right.height()), QImage::Format_ARGB32);
  both.fill(Qt::white);
  QPainter painter(&both);
  painter.drawImage(0, 0, left);
  painter.drawImage(left.width() + 40, 0, right);
  return both;
}

QImage inFrame(const QImage& code, QSize size) {
  // expandedTo keeps a code larger than size whole; a 200x150 code in 640x480 is drawn at (220,
  // 165).
  QImage framed(size.expandedTo(code.size()), QImage::Format_ARGB32);
  framed.fill(Qt::white);
  QPainter painter(&framed);
  painter.drawImage((framed.width() - code.width()) / 2, (framed.height() - code.height()) / 2, code);
  return framed;
}

// Rounds width and height down to even (641x481 becomes 640x480), then writes plane 0 pixel by
// pixel in the byte layout of format; a format not handled below fails the test and gives an empty
// frame.
QVideoFrame videoFrame(const QImage& source, QVideoFrameFormat::PixelFormat format) {
  // Even sizes: the chroma of NV12 and YUYV covers pixel pairs.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32).copy(0, 0, source.width() & ~1, source.height() & ~1);
  const int w = image.width();
  const int h = image.height();
  if (format == QVideoFrameFormat::Format_Jpeg) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QVideoFrame frame(QVideoFrameFormat(image.size(), format));
    // A JPEG frame maps as one plane holding the file; its size comes from the frame's format.
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    // Never copies more than the mapped plane holds.
    const int room = std::min<int>(frame.mappedBytes(0), jpeg.size());
    memcpy(frame.bits(0), jpeg.constData(), room);
    frame.unmap();
    return frame;
  }
  QVideoFrame frame(QVideoFrameFormat(image.size(), format));
  if (!frame.map(QVideoFrame::WriteOnly)) {
    ADD_FAILURE() << "a frame of format " << format << " cannot be written";
    return {};
  }
  for (int y = 0; y < h; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uchar* out = frame.bits(0) + y * frame.bytesPerLine(0);
    for (int x = 0; x < w; ++x) {
      const QRgb p = row[x];
      const uchar r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
      switch (format) {
        case QVideoFrameFormat::Format_Y8:
        case QVideoFrameFormat::Format_NV12:
          out[x] = luma(p);
          break;
        case QVideoFrameFormat::Format_YUYV:
          // Two bytes per pixel, luma first and 128 in the chroma byte, so pixel 3 fills bytes 6
          // and 7.
          out[2 * x] = luma(p);
          out[2 * x + 1] = 128;
          break;
        case QVideoFrameFormat::Format_UYVY:
          out[2 * x] = 128;
          out[2 * x + 1] = luma(p);
          break;
        case QVideoFrameFormat::Format_BGRA8888:
          out[4 * x] = b, out[4 * x + 1] = g, out[4 * x + 2] = r, out[4 * x + 3] = a;
          break;
        case QVideoFrameFormat::Format_ARGB8888:
          out[4 * x] = a, out[4 * x + 1] = r, out[4 * x + 2] = g, out[4 * x + 3] = b;
          break;
        case QVideoFrameFormat::Format_RGBA8888:
          out[4 * x] = r, out[4 * x + 1] = g, out[4 * x + 2] = b, out[4 * x + 3] = a;
          break;
        default:
          ADD_FAILURE() << "no test frames in format " << format;
          frame.unmap();
          return {};
      }
    }
  }
  if (format == QVideoFrameFormat::Format_NV12) {
    // NV12's plane 1 has one row per two picture rows, each w bytes wide; 128 in every byte leaves
    // the picture grey, as in the YUYV and UYVY cases.
    for (int y = 0; y < h / 2; ++y) memset(frame.bits(1) + y * frame.bytesPerLine(1), 128, w);
  }
  frame.unmap();
  return frame;
}

}  // namespace code_images
