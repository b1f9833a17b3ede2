// The scanner's decoder on pictures made by real encoders (qrencode, zint): a device's YAML
// configuration, camera frames in the pixel formats cameras send, two codes in one picture, a bar
// code that is not a QR code, and binary content, which has no text.
#include <gtest/gtest.h>

#include <QVideoFrame>

#include "desktop/qr_scan/camera/barcode_decoder.h"
#include "support/code_images.h"
#include "support/qt_printing.h"

namespace {

// A YAML device configuration with escaped newlines inside a quoted string and a non-ASCII device
// name. Comparing the decoded text with this QString checks that the UTF-8 content survives.
const QString kDeviceConfig = QStringLiteral(
    "pki:\n"
    "  ca: \"-----BEGIN NEBULA CERTIFICATE-----\\nCkMKEW9ybGltbyBjYQ==\\n-----END NEBULA CERTIFICATE-----\\n\"\n"
    "static_host_map:\n"
    "  \"10.42.0.1\": [\"lighthouse.example.net:4242\"]\n"
    "lighthouse:\n"
    "  hosts: [\"10.42.0.1\"]\n"
    "tsrn_device_name: laptop-ü\n"
    "tsrn_ip_range: 10.42.0.0/16\n");

}  // namespace

TEST(BarcodeDecoder, ReadsADeviceConfigurationFromEveryCameraPixelFormat) {
  // inFrame puts the code inside a larger picture; a null picture would mean the encoder failed,
  // so the loop is not run.
  const QImage picture = code_images::inFrame(code_images::qrCode(kDeviceConfig.toUtf8()));
  ASSERT_FALSE(picture.isNull());
  // Covers packed RGB layouts, single-channel grey, two YUV layouts, NV12 and JPEG-compressed
  // frames.
  const QVideoFrameFormat::PixelFormat formats[] = {
      QVideoFrameFormat::Format_BGRA8888, QVideoFrameFormat::Format_ARGB8888, QVideoFrameFormat::Format_RGBA8888,
      QVideoFrameFormat::Format_Y8,       QVideoFrameFormat::Format_NV12,     QVideoFrameFormat::Format_YUYV,
      QVideoFrameFormat::Format_UYVY,     QVideoFrameFormat::Format_Jpeg,
  };
  for (const QVideoFrameFormat::PixelFormat format : formats) {
    SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(format).toStdString());
    const BarcodeCapture capture = barcode_decoder::decode(code_images::videoFrame(picture, format));
    // Exactly one code per frame, whatever the pixel format.
    ASSERT_EQ(capture.barcodes.size(), 1);
    EXPECT_EQ(capture.barcodes[0].text, kDeviceConfig);
  }
}

TEST(BarcodeDecoder, FindsEveryCodeOfAPictureAndTellsTextFromBinary) {
  QByteArray binary;
  // 64 bytes of (i * 37) & 0xFF, e.g. i = 7 gives 259 & 255 = 3. These are content with no text.
  for (int i = 0; i < 64; ++i) binary.append(static_cast<char>((i * 37) & 0xFF));
  struct Case {
    const char* name;
    QImage picture;
    // std::nullopt marks a code whose content is binary and so has no text.
    QList<std::optional<QString>> texts;
  };
  const Case cases[] = {
      {"two QR codes", code_images::sideBySide(code_images::qrCode("first: 1"), code_images::qrCode("second: 2")),
       {QStringLiteral("first: 1"), QStringLiteral("second: 2")}},
      {"Code 128 bar code", code_images::code128("orlimo-123"), {QStringLiteral("orlimo-123")}},
      {"binary content", code_images::qrCode(binary, true), {std::nullopt}},
      {"no code", QImage(320, 240, QImage::Format_ARGB32), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage picture = c.picture;
    if (c.texts.isEmpty()) picture.fill(Qt::white);
    const BarcodeCapture capture = barcode_decoder::decode(code_images::videoFrame(code_images::inFrame(picture)));
    QList<std::optional<QString>> texts;
    for (const DetectedBarcode& barcode : capture.barcodes) texts.append(barcode.text);
    // The order of two codes in one picture is the decoder's own.
    if (texts.size() == 2 && texts[0] > texts[1]) std::swap(texts[0], texts[1]);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(BarcodeDecoder, AFrameItCannotReadGivesAnEmptyCapture) {
  // A null video frame and a null image both give a capture with no barcodes rather than an error.
  EXPECT_TRUE(barcode_decoder::decode(QVideoFrame()).barcodes.isEmpty());
  EXPECT_TRUE(barcode_decoder::decode(QImage()).barcodes.isEmpty());
}
