/*
 * Builds the service from its settings. start opens the state folder and prepares the debug
 * console's keys. It then creates the tunnel runner, the API over state, tunnel and console, and
 * the HTTP server whose handlers call the API. Later parts hold references to earlier ones, so
 * teardown runs in reverse, server first. If the state folder cannot be opened or the server
 * cannot listen, start returns false; a console failure only drops the console.
 */
#include "service_daemon.h"

#include <QDateTime>
#include <QPointer>
#include <cstdio>

#include "api/service_api.h"
#include "state/service_state.h"
#include "tunnel/tunnel_runner.h"

ServiceDaemon::ServiceDaemon(DaemonSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

ServiceDaemon::~ServiceDaemon() {
  // The server goes first: no request may reach the parts behind it while they go.
  server_.reset();
  // The API was built over the tunnel runner by reference, so it goes before the tunnel.
  api_.reset();
  tunnel_.reset();
}

void ServiceDaemon::note(const QString& line) {
  // One line per note: the UTC time in ISO form, then the text; it is flushed at once so it shows
  // even if the process ends right after.
  const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + " tessarine: " + line.toUtf8() + '\n';
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  std::fflush(stderr);
}

bool ServiceDaemon::start(QString* error) {
  try {
    state_ = std::make_unique<ServiceState>(settings_.stateDirectory);
    if (!state_->secret()) note(QStringLiteral("no pairing secret is stored: every request will be refused"));
  } catch (const std::exception& failure) {
    *error = QString::fromUtf8(failure.what());
    return false;
  }
  console_ = std::make_unique<DebugConsole>(state_->consoleDirectory(), settings_.consolePrograms, settings_.consoleTimeout);
  try {
    console_->prepareKeys();
  } catch (const std::exception& failure) {
    note(QStringLiteral("the tunnel table will not be available: ") + QString::fromUtf8(failure.what()));
    // Without keys the API is handed a null console and runs without it.
    console_.reset();
  }
  tunnel_ = std::make_unique<TunnelRunner>(
      TunnelRunner::Settings{settings_.nebulaProgram, state_->tunnelDirectory(), settings_.stopGrace, settings_.log});
  api_ = std::make_unique<ServiceApi>(*state_, *tunnel_, console_.get());
  ServiceApi* api = api_.get();
  // Both handlers keep the raw API pointer; it stays valid because the server is reset before api_
  // in the destructor, and shutdown resets the server too.
  server_ = std::make_unique<HttpServer>([api](HttpRequest request) { return api->handle(std::move(request)); },
                                         settings_.http);
  server_->setHeadCheck([api](const HttpRequest& head) { return api->checkHead(head); });
  if (!server_->listen(settings_.address, settings_.port)) {
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(settings_.address.toString())
                 .arg(settings_.port)
                 .arg(server_->errorString());
    return false;
  }
  // The port printed is the one the server reports, not the one in the settings.
  note(QStringLiteral("listening on %1:%2").arg(settings_.address.toString()).arg(server_->port()));
  if (state_->autoConnect()) autoConnect();
  return true;
}

QCoro::Task<void> ServiceDaemon::autoConnect() {
  // If the daemon is gone by the time startTunnel fails, the failure is not noted.
  QPointer<ServiceDaemon> self(this);
  try {
    const std::optional<QByteArray> config = state_->lastConfig();
    if (!config) {
      note(QStringLiteral("auto-connect is on, but no configuration was started before"));
      co_return;
    }
    note(QStringLiteral("auto-connect: starting the last tunnel"));
    co_await api_->startTunnel(*config, false);
  } catch (const std::exception& failure) {
    if (self) note(QStringLiteral("auto-connect failed: ") + QString::fromUtf8(failure.what()));
  }
}

QCoro::Task<void> ServiceDaemon::shutdown() {
  server_.reset();
  if (tunnel_) co_await tunnel_->stop();
}

quint16 ServiceDaemon::port() const {
  return server_ ? server_->port() : 0;
}

int ServiceDaemon::openConnections() const {
  return server_ ? server_->openConnections() : 0;
}
