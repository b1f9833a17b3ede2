#pragma once

#include <optional>

// The reachability of one listed device, as the dot beside its name shows it.
enum class PingStatus {
  pending,  // declared; nothing sets it
  pinging,  // echo requests under way: a small spinner
  success,  // at least 2 valid replies out of 3: a green dot
  failed,   // fewer, or the check itself failed: a red dot
};

// A new state is stored for every change; states are never modified in place.
struct DevicePingState {
  PingStatus status = PingStatus::pending;
  // The average reply time of a successful check, for the dot's tooltip.
  std::optional<int> averageMs;
};
