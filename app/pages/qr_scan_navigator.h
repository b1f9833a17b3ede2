#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Opens the QR scan page and gives what it read when it closes: nothing when the user left
// without a scan.
class QrScanNavigator {
 public:
  virtual ~QrScanNavigator() = default;
  virtual QCoro::Task<std::optional<QString>> scan() = 0;
};
