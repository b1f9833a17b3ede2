#include "support/gui_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "support/desktop_session.h"

int runGuiTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  DesktopSession session;
  if (!session.startDisplayAndBus()) {
    std::fprintf(stderr, "no X server for the screen tests: %s\n", qPrintable(session.error()));
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int result = RUN_ALL_TESTS();
  session.stop();
  return result;
}
