#pragma once

#include "desktop/qr_scan/camera/barcode_capture.h"

class QImage;
class QVideoFrame;

// Finds the barcodes of every format the decoder knows (QR codes, Data Matrix, Code 128, EAN ...)
// in one picture. Safe to call from any thread: it reads only the picture it is given.
namespace barcode_decoder {

// A camera frame: the luminance is read straight from the frame's memory where the pixel format
// has it (the Y plane of YUV formats, 8-bit RGB in any byte order, grey); JPEG frames are unpacked
// first. A frame that cannot be read (an unknown pixel format, memory the CPU cannot map) gives
// an empty capture.
BarcodeCapture decode(const QVideoFrame& frame);

// A still picture in any QImage format.
BarcodeCapture decode(const QImage& image);

}  // namespace barcode_decoder
