#pragma once

#include <QString>

class QrScanCamera;

namespace qr_scan_camera_library {

// The camera library beside the program (or the test), loaded the first time this is called and
// kept until the process ends; null when it cannot be loaded, with the reason in `error`.
QrScanCamera* load(QString* error);

}  // namespace qr_scan_camera_library
