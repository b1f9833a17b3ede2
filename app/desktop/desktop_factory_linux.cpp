// The desktop facilities of Linux: notifications through the freedesktop service on D-Bus.
#include "desktop/desktop_factory.h"
#include "desktop/linux/freedesktop_notifier.h"

namespace desktop {

std::unique_ptr<DesktopNotifier> createDesktopNotifier(QtTrayIcon&) {
  return std::make_unique<FreedesktopNotifier>();
}

}  // namespace desktop
