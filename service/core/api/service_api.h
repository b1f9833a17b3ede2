#pragma once

#include <QByteArray>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

#include "api/start_request.h"
#include "http/http_message.h"
#include "tunnel/tunnel_config.h"

class ServiceState;
class TunnelRunner;
class DebugConsole;

// The service's HTTP API, as the app speaks it: every request carries the pairing secret in
// `x-secret`; every reply is a JSON object, with a `message` whenever the status is not 200.
//   POST /start {"config": text}   start (or replace) the tunnel
//   POST /stop                     stop it
//   GET  /status                   "message": connected | connecting | disconnected | error
//   GET  /logs                     "data": the tunnel's log
//   GET  /tunnels                  "data": the tunnel table as JSON text
//   GET  /version                  "message": the service's version number
//   GET  /config?setting=auto-connect        "message": "auto-connect=true|false"
//   POST /config {"setting": "auto-connect", "value": "true"|"false"}
class ServiceApi : public QObject {
  Q_OBJECT

 public:
  ServiceApi(ServiceState& state, TunnelRunner& tunnel, DebugConsole* console, QObject* parent = nullptr);

  QCoro::Task<HttpResponse> handle(HttpRequest request);
  // The pairing check, on the head alone: a client without the secret never gets its body read.
  std::optional<HttpResponse> checkHead(const HttpRequest& head) const;

  // Starts the tunnel with a configuration text as /start does (also auto-connect at start-up).
  // Throws tunnel_config::ConfigError for a configuration that is refused, std::runtime_error
  // when the tunnel cannot be started.
  QCoro::Task<void> startTunnel(QByteArray configText, bool remember);

 private:
  QCoro::Task<HttpResponse> route(HttpRequest request);
  QCoro::Task<HttpResponse> tunnels();
  HttpResponse getConfig(const HttpRequest& request) const;
  HttpResponse postConfig(const HttpRequest& request);
  QCoro::Task<HttpResponse> postStart(HttpRequest request);
  // Starts the tunnel with a configuration already read and checked.
  QCoro::Task<void> startPrepared(start_request::Prepared prepared, bool remember);
  bool authorized(const HttpRequest& request) const;

  ServiceState& state_;
  TunnelRunner& tunnel_;
  DebugConsole* console_;  // none: the tunnel table is not available
  std::optional<QByteArray> secret_;
  // The configuration of the running tunnel (static host names for the tunnel table).
  tunnel_config::Json runningConfig_;
};
