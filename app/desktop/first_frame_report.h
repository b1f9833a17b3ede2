#pragma once

class QQuickWindow;

// For start-up measurements: when the environment holds ORLIMO_START_MONOTONIC_NS (the monotonic
// clock's reading, in nanoseconds, when the process was started), the first frame the window
// draws prints "first-frame-ms <milliseconds since then> cpu-ms <CPU time of all threads so far>" on
// standard error. Otherwise nothing.
void reportFirstFrame(QQuickWindow* window);
