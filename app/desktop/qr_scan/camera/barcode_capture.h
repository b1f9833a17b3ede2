#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the camera barcode scanner reports for one picture: the barcodes found in it, in the
// decoder's order. A barcode whose content is not text (binary data) has no text value.
struct DetectedBarcode {
  std::optional<QString> text;
};

struct BarcodeCapture {
  QList<DetectedBarcode> barcodes;
};
