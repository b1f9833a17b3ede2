/*
 * Runs the command line minus the program name, closes network connections, then exits.
 */
#include <QCoreApplication>

#include "cli_app.h"
#include "net/http_exchange.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const int exitCode = runCli(app.arguments().mid(1));
  net::closeConnections();
  return exitCode;
}
