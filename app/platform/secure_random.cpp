#include "platform/secure_random.h"

#include <QRandomGenerator>
#include <stdexcept>

namespace secure_random {

uint32_t uniformBelow(uint32_t bound) {
  if (bound == 0 || bound > 256) throw std::invalid_argument("secure_random::uniformBelow: bound out of range");
  // Rejection sampling over single bytes: bytes at or above the largest multiple of bound are
  // drawn again, so every result is equally likely (a plain modulo would favour small values).
  const uint32_t limit = 256 - (256 % bound);
  for (;;) {
    const uint32_t byte = QRandomGenerator::system()->generate() & 0xFF;
    if (byte < limit) return byte % bound;
  }
}

}  // namespace secure_random
