/*
 * Hands out the one DesktopVpnService, created on the first call as a child of the application
 * object.
 */
#include "services/vpn_service_factory.h"

#include <QCoreApplication>
#include <QPointer>

DesktopVpnService& VpnServiceFactory::createService(SettingsStore& store, ProcessRunner& runner,
                                                   const DesktopVpnServiceOptions& options) {
  static QPointer<DesktopVpnService> instance;
  // Creation is tracked apart from the pointer, so a client deleted with the application throws
  // instead of being created again.
  static bool created = false;
  if (!created) {
    created = true;
    instance = new DesktopVpnService(store, runner, options, QCoreApplication::instance());
  }
  if (!instance) throw std::logic_error("the service client is used after the application object ended");
  return *instance;
}
