#pragma once

#include "services/desktop_vpn_service.h"

// Gives the program's one service client.
class VpnServiceFactory {
 public:
  VpnServiceFactory() = delete;

  // The single DesktopVpnService of the process, created on the first call with these facilities
  // and options and never replaced: later calls give the same object and ignore their arguments.
  // It belongs to the application object (destroyed with it); the facilities must live as long.
  // Needs a QCoreApplication.
  static DesktopVpnService& createService(SettingsStore& store, ProcessRunner& runner,
                                          const DesktopVpnServiceOptions& options = {});
};
