#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// One message delivered by the server (MSG or HMSG).
struct NatsMessage {
  QByteArray subject;
  QByteArray replyTo;
  int status = 0;       // the status of the header block ("NATS/1.0 503"), 0 when there is none
  QByteArray headers;   // the raw header block; empty for MSG
  QByteArray payload;
};

// Reading what a NATS server sends, from bytes as they arrive: no socket, no state of the
// connection. The client decides what each item means in the phase it is in.
namespace nats_protocol {

// Limits on what the server may send: a control line (INFO can be long) and one message.
inline constexpr qsizetype kMaxControlLine = 64 * 1024;
inline constexpr qsizetype kMaxMessageBytes = 64 * 1024 * 1024;

// A line that is no message: INFO, PING, PONG, +OK, -ERR or anything else the server says.
struct ControlLine {
  QByteArray line;  // the whole line, without its line end
  QByteArray op;    // the first word, in upper case; empty for an empty line
  QByteArray rest;  // what follows the first space, trimmed
};

// A message for subscription sid.
struct Delivery {
  QByteArray sid;
  NatsMessage message;
};

// Bytes that break the protocol; the connection cannot go on after them.
struct ProtocolError {
  QString reason;  // "line too long", "bad message line \"MSG x\"", "message size does not match"
};

using ProtocolItem = std::variant<ControlLine, Delivery, ProtocolError>;

class ProtocolReader {
 public:
  void append(const QByteArray& bytes);
  // The next complete item; none while its rest is still on its way. MSG and HMSG lines are read
  // as messages only when messagesAllowed (before the server's greeting they are control lines).
  // An error drops every byte held.
  std::optional<ProtocolItem> next(bool messagesAllowed = true);
  // Drops every byte not yet read.
  void clear();

 private:
  QByteArray buffer_;
  qsizetype pos_ = 0;  // where the next item begins in buffer_
};

// Server text as it may appear in a message: at most 80 bytes, control characters as "?".
QString printable(const QByteArray& bytes);

}  // namespace nats_protocol
