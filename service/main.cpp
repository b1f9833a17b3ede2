// The Tessarine background service for Linux: runs the Nebula tunnel on behalf of the app.
#include <QCoreApplication>

#include "command_line.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return runCommandLine(QCoreApplication::arguments());
}
