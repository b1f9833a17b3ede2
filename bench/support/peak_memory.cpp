/*
 * Reads memory figures in kB from /proc/self/status. Writing 5 to clear_refs resets the peak.
 */
#include "support/peak_memory.h"

#include <fstream>
#include <string>

namespace peak_memory {
namespace {

int64_t statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Gives -1 when the field is missing or the file cannot be read.
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  }
  return -1;
}

}  // namespace

void reset() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

int64_t peakKiB() {
  return statusField("VmHWM");
}

int64_t currentKiB() {
  return statusField("VmRSS");
}

}  // namespace peak_memory
