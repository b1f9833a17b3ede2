#include <QCoreApplication>

#include "cli_app.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  return runCli(app.arguments().mid(1));
}
