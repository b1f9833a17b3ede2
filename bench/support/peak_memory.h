#pragma once

#include <cstdint>

// The process's peak resident memory on Linux, and a way to start measuring it afresh, so a
// benchmark can report what one operation needed at most.
namespace peak_memory {
// Resets the peak to the current resident size.
void reset();
// Peak resident size since the last reset, in KiB.
int64_t peakKiB();
// Current resident size, in KiB.
int64_t currentKiB();
}  // namespace peak_memory
