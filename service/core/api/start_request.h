#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "tunnel/tunnel_config.h"

// The configuration that a /start brings (or auto-connect reads back), read and checked: the
// body's JSON, the document inside it, the policy for what a device's tunnel may do. Reading a
// document of several MiB takes a while, so it is done on a worker thread while the service goes
// on serving.
namespace start_request {

// The app's own limit for a configuration document, so the largest one it ever sends.
inline constexpr qsizetype kMaxConfigBytes = 8 * 1024 * 1024;
// The largest body that carries such a document: as a JSON string each `"` or `\` of the
// (compact, UTF-8) document takes two bytes.
inline constexpr qsizetype kMaxBodyBytes = 2 * kMaxConfigBytes + 1024;

// A request the service refuses before the document is looked at: its status and message.
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct Prepared {
  QByteArray configText;
  tunnel_config::Json document;
};

// The configuration text of a /start body. Throws RequestError.
QByteArray configOf(const QByteArray& body);
// The document of a configuration text, checked. Throws tunnel_config::ConfigError.
Prepared prepare(QByteArray configText);

// The same, on a worker thread: configOf then prepare for a body, prepare alone for a text.
QCoro::Task<Prepared> prepareBodyOffLoop(QByteArray body);
QCoro::Task<Prepared> prepareOffLoop(QByteArray configText);

}  // namespace start_request
