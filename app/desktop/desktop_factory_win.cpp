// The desktop facilities of Windows: notifications as the tray icon's balloons.
#include "desktop/desktop_factory.h"
#include "desktop/win/tray_balloon_notifier.h"

namespace desktop {

std::unique_ptr<DesktopNotifier> createDesktopNotifier(QtTrayIcon& tray) {
  return std::make_unique<TrayBalloonNotifier>(tray);
}

}  // namespace desktop
