// The facilities of Windows: the registry's Run entry, the system's ICMP API, a named mutex and
// the main window's show message for the single-instance rule.
#include "platform/factory.h"
#include "platform/win/qt/named_mutex_single_instance.h"
#include "platform/win/qt/native_icmp_ping.h"
#include "platform/win/qt/registry_launch_at_startup.h"

namespace platform {

std::unique_ptr<LaunchAtStartup> createLaunchAtStartup() {
  return std::make_unique<RegistryLaunchAtStartup>();
}

std::unique_ptr<IcmpPingFactory> createPingFactory() {
  return std::make_unique<NativeIcmpPingFactory>();
}

std::unique_ptr<SingleInstance> createSingleInstance() {
  return std::make_unique<NamedMutexSingleInstance>();
}

}  // namespace platform
