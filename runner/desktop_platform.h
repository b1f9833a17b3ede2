#pragma once

#include <memory>

#include "desktop/main.h"

// The facility implementations for the platform this program was built for (platform/factory.h
// where a facility differs between systems), the main window's facility, and the one service
// client of the process.
class DesktopPlatform {
 public:
  DesktopPlatform();
  ~DesktopPlatform();

  app::Platform facilities();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
