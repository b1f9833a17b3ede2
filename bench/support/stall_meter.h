#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

// The longest time the event loop went without turning, seen by a 1 ms timer: while the meter
// runs, every gap between two of its ticks beyond 1 ms is time the loop was held up.
class StallMeter {
 public:
  StallMeter();
  void start();
  // Stops the meter and gives the longest gap since start(), the one still open included.
  std::chrono::microseconds stop();

 private:
  void tick();

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 lastNs_ = 0;
  qint64 longestNs_ = 0;
};
