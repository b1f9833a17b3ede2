#pragma once

#include <memory>

class DesktopNotifier;
class QtTrayIcon;

// The desktop facilities that differ between systems, picked by the build as in
// platform/factory.h: desktop_factory_linux.cpp, desktop_factory_win.cpp.
namespace desktop {

// Notifications of the desktop: the freedesktop service on Linux; on Windows the balloon of
// `tray`, which Windows shows as a toast.
std::unique_ptr<DesktopNotifier> createDesktopNotifier(QtTrayIcon& tray);

}  // namespace desktop
