#pragma once

#include <cstdint>

namespace secure_random {

// A uniformly distributed integer in [0, bound) from the operating system's cryptographically
// secure source. bound must be between 1 and 256.
uint32_t uniformBelow(uint32_t bound);

}  // namespace secure_random
