#include "desktop/qr_scan/qr_scan_camera_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "desktop/qr_scan/qr_scan_camera.h"

namespace qr_scan_camera_library {

QrScanCamera* load(QString* error) {
  static QrScanCamera* camera = nullptr;
  if (camera) return camera;
  // Found by its full path, beside the program, never through the library search path.
  QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orlimo_qr_camera")));
  using Entry = QrScanCamera* (*)();
  const auto entry = reinterpret_cast<Entry>(library.resolve("orlimoQrScanCamera"));
  if (!entry) {
    if (error) *error = library.errorString();
    return nullptr;
  }
  // The library stays loaded: the QLibrary object going away does not unload it.
  camera = entry();
  return camera;
}

}  // namespace qr_scan_camera_library
