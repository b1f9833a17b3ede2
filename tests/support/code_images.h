#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVideoFrameFormat>

class QVideoFrame;

// Pictures of barcodes for the scanner's tests, made by real encoders: QR codes by qrencode,
// Code 128 bar codes by zint. A failure is a test failure and gives a null image.
namespace code_images {

// `data` as a QR code; `eightBit` stores it as bytes (for binary content).
QImage qrCode(const QByteArray& data, bool eightBit = false);
// `text` as a Code 128 bar code.
QImage code128(const QString& text);
// The pictures side by side on white, as in one camera picture.
QImage sideBySide(const QImage& left, const QImage& right);
// Padded with white to `size`, the code in the middle (a camera-sized picture).
QImage inFrame(const QImage& code, QSize size = QSize(640, 480));

// The picture as a camera frame in `format`: grey or 32-bit RGB byte orders, NV12, YUYV, UYVY or
// JPEG.
QVideoFrame videoFrame(const QImage& image, QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_BGRA8888);

}  // namespace code_images
