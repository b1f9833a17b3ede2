// Reading one camera frame on the scanner's worker: a frame holding the QR code of a device's
// configuration, and an empty scene (the usual frame while the user aims), at common camera sizes.
// The scanner decodes one frame at a time, so this is the most a frame can cost a core.
#include <benchmark/benchmark.h>

#include <QVideoFrame>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cstring>

#include "desktop/qr_scan/camera/barcode_decoder.h"

namespace {

// A grey (Y8) frame of the given size; with `withCode`, a 360-pixel QR code of a device's
// configuration in its middle.
QVideoFrame cameraFrame(int width, int height, bool withCode) {
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_Y8));
  frame.map(QVideoFrame::WriteOnly);
  for (int y = 0; y < height; ++y) {
    uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
    // A soft gradient, as a wall behind the code.
    for (int x = 0; x < width; ++x) row[x] = static_cast<uchar>(160 + (x + y) % 64);
  }
  if (withCode) {
    std::string document =
        "pki:\n  ca: |\n    -----BEGIN NEBULA CERTIFICATE-----\n    CkMKEW9ybGltbyBjYSBleGFtcGxlKK+0uqkGMK+0uqkGOiBm\n"
        "    -----END NEBULA CERTIFICATE-----\nstatic_host_map:\n  '10.42.0.1': ['lighthouse.example.net:4242']\n"
        "lighthouse:\n  hosts: ['10.42.0.1']\ntsrn_ip_range: 10.42.0.0/16\ntsrn_dns_addresses: ['10.42.0.1']\n";
    const int side = 360;
    const ZXing::BitMatrix code = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(document, side, side);
    const int left = (width - code.width()) / 2;
    const int top = (height - code.height()) / 2;
    for (int y = 0; y < code.height(); ++y) {
      uchar* row = frame.bits(0) + (top + y) * frame.bytesPerLine(0) + left;
      for (int x = 0; x < code.width(); ++x) row[x] = code.get(x, y) ? 20 : 235;
    }
  }
  frame.unmap();
  return frame;
}

void decodeFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool withCode = state.range(2) != 0;
  const QVideoFrame frame = cameraFrame(width, height, withCode);
  size_t found = 0;
  for (auto _ : state) found = barcode_decoder::decode(frame).barcodes.size();
  if (withCode && found != 1) state.SkipWithError("the code was not read");
  state.counters["codes"] = static_cast<double>(found);
}
BENCHMARK(decodeFrame)
    ->ArgNames({"width", "height", "code"})
    ->Args({640, 480, 1})
    ->Args({640, 480, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
