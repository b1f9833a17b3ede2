#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

#include "api/start_request.h"
#include "http/http_server.h"
#include "tunnel/debug_console.h"
#include "tunnel/log_ring.h"

class ServiceApi;
class ServiceState;
class TunnelRunner;

// The server's limits for this service: its largest request is a /start with the largest
// configuration the app sends.
inline HttpServer::Limits serviceHttpLimits() {
  HttpServer::Limits limits;
  limits.request.maxBodyBytes = start_request::kMaxBodyBytes;
  return limits;
}

// Everything the running service is made of, and its settings; the defaults are what it runs
// with, tests and the command line change some.
struct DaemonSettings {
  QString stateDirectory;
  QHostAddress address = QHostAddress(QHostAddress::LocalHost);
  quint16 port = 27475;
  QString nebulaProgram = QStringLiteral("nebula");
  DebugConsole::Programs consolePrograms;
  std::chrono::milliseconds consoleTimeout{5'000};
  std::chrono::milliseconds stopGrace{5'000};
  HttpServer::Limits http = serviceHttpLimits();
  LogRing::Limits log;
};

// The background service: the HTTP API on the loopback interface in front of the tunnel, with
// its state folder. With auto-connect on, the last configuration starts when the service does.
class ServiceDaemon : public QObject {
  Q_OBJECT

 public:
  explicit ServiceDaemon(DaemonSettings settings, QObject* parent = nullptr);
  ~ServiceDaemon() override;

  // Listens and, with auto-connect on, starts the last tunnel. False with the reason in error.
  bool start(QString* error);
  // Ends the tunnel (before the process exits).
  QCoro::Task<void> shutdown();

  quint16 port() const;
  // Requests that have not been answered yet (HttpServer::openConnections).
  int openConnections() const;
  TunnelRunner& tunnel() { return *tunnel_; }
  // Diagnostic lines of the service itself (never the secret); go to standard error.
  static void note(const QString& line);

 private:
  QCoro::Task<void> autoConnect();

  DaemonSettings settings_;
  std::unique_ptr<ServiceState> state_;
  std::unique_ptr<DebugConsole> console_;
  std::unique_ptr<TunnelRunner> tunnel_;
  std::unique_ptr<ServiceApi> api_;
  std::unique_ptr<HttpServer> server_;
};
