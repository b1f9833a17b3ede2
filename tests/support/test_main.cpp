// The main of every test program: Google Test on top of a Qt application object, so that tests
// can run event loops, sockets, timers and child processes.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
