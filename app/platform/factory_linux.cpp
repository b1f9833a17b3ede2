// The facilities of Linux: a freedesktop autostart entry, the iputils ping, a local socket in the
// user's runtime folder for the single-instance rule.
#include "platform/factory.h"
#include "platform/linux/iputils_ping.h"
#include "platform/linux/local_socket_single_instance.h"
#include "platform/linux/xdg_autostart.h"

namespace platform {

std::unique_ptr<LaunchAtStartup> createLaunchAtStartup() {
  return std::make_unique<XdgAutostart>();
}

std::unique_ptr<IcmpPingFactory> createPingFactory() {
  return std::make_unique<IputilsPingFactory>();
}

std::unique_ptr<SingleInstance> createSingleInstance() {
  return std::make_unique<LocalSocketSingleInstance>();
}

}  // namespace platform
