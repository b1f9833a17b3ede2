/*
 * A 1 ms timer calls tick(), which keeps the widest gap between successive ticks on a monotonic
 * clock; start() resets both marks before the timer runs.
 */
#include "support/stall_meter.h"

#include <algorithm>

StallMeter::StallMeter() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1);
  QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

void StallMeter::start() {
  clock_.start();
  lastNs_ = 0;
  longestNs_ = 0;
  timer_.start();
}

void StallMeter::tick() {
  const qint64 now = clock_.nsecsElapsed();
  longestNs_ = std::max(longestNs_, now - lastNs_);
  lastNs_ = now;
}

std::chrono::microseconds StallMeter::stop() {
  // This final tick measures the gap still open when stop() is called.
  tick();
  timer_.stop();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(longestNs_));
}
