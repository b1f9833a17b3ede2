// The program a person starts: one copy per user, the real facilities, the QML engine with the
// app's module, and the app entry with the command line.
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "desktop_platform.h"
#include "desktop/first_frame_report.h"
#include "desktop/main.h"
#include "platform/factory.h"
#include "platform/single_instance.h"

Q_IMPORT_QML_PLUGIN(OrlimoPlugin)

namespace {

bool hasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!hasDisplay()) {
    std::fprintf(stderr,
                 "orlimo-doduz: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Run it in a desktop session, or under a virtual X server: xvfb-run -a orlimo-doduz\n");
    return 1;
  }
  // The tray icon needs Widgets.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("orlimo-doduz"));
  QApplication::setApplicationDisplayName(QStringLiteral("Orlimo Doduz"));
  // Hidden in the tray, the app keeps running with no window open.
  QApplication::setQuitOnLastWindowClosed(false);

  app::Session* session = nullptr;
  const std::unique_ptr<SingleInstance> singleInstance = platform::createSingleInstance();
  if (!singleInstance->claim([&session] {
        if (session) session->showWindow();
      })) {
    return 0;
  }

  DesktopPlatform platform;
  // Created before the engine, so that the controller outlives the page's bindings.
  app::Session appSession(platform.facilities());
  QQmlApplicationEngine engine;
  session = &appSession;
  if (!app::main(QApplication::arguments().mid(1), QApplication::applicationFilePath(), engine, appSession)) {
    std::fprintf(stderr, "orlimo-doduz: the window could not be created.\n");
    return 1;
  }
  reportFirstFrame(qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst()));
  const int exitCode = QApplication::exec();
  session = nullptr;
  return exitCode;
}
