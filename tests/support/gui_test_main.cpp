/*
 * Starts a private display and bus, builds the QApplication on them, optionally adds a tray and
 * notifications, runs all tests and stops the session; a failed start prints the session's error
 * and exits with 1.
 */
#include "support/gui_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "support/desktop_session.h"

int runGuiTests(int argc, char** argv, GuiTestOptions options) {
  ::testing::InitGoogleTest(&argc, argv);  // a second call (from a main that read its flags first) does nothing
  DesktopSession session;
  if (!session.startDisplayAndBus()) {
    std::fprintf(stderr, "no X server for the screen tests: %s\n", qPrintable(session.error()));
    return 1;
  }
  QApplication app(argc, argv);
  // Closing a test's last window must not end the app.
  QApplication::setQuitOnLastWindowClosed(false);
  if (options.trayAndNotifications && !session.startTrayAndNotifications()) {
    std::fprintf(stderr, "no tray or notifications for the tests: %s\n", qPrintable(session.error()));
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  session.stop();
  return result;
}
