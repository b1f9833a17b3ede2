#pragma once

#include <stdexcept>

#include "pages/qr_scan_navigator.h"
#include "platform/clipboard.h"
#include "platform/desktop_notifier.h"
#include "platform/file_picker.h"
#include "platform/tray_icon.h"
#include "platform/window_control.h"

// The desktop as the command-line companion has it: no tray, no window, no notifications, no
// dialogs. The home controller runs on these unchanged; what would need a screen says so.
class HeadlessDesktop : public TrayIcon, public DesktopNotifier, public WindowControl, public FilePicker,
                        public Clipboard, public QrScanNavigator {
 public:
  void setIcon(const QString&) override {}
  void setToolTip(const QString&) override {}
  void setContextMenu(const std::vector<TrayMenuItem>&) override {}
  void popUpContextMenu() override {}
  void setEventHandlers(TrayIconEvents) override {}

  QCoro::Task<void> setup(QString) override { co_return; }
  QCoro::Task<void> show(DesktopNotification) override { co_return; }

  void show() override {}
  void focus() override {}
  void hide() override {}
  void destroy() override {}

  QCoro::Task<QStringList> pickFile(QStringList) override { throw std::runtime_error("no file dialog in the command line"); }
  void setText(const QString&) override { throw std::runtime_error("no clipboard in the command line"); }
  QCoro::Task<std::optional<QString>> scan() override { throw std::runtime_error("no camera in the command line"); }
};
