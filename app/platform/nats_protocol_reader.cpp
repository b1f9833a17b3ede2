/*
 * Splits the server's byte stream into control lines, message deliveries and protocol errors.
 * append() adds bytes after first discarding what earlier next() calls consumed; next() reads one
 * item starting at pos_; clear() drops everything, and a protocol error clears the buffer itself.
 * Only MSG and HMSG lines take a body with them, sized from the counts on the line. Every other
 * line comes back as a ControlLine, and so do MSG lines when messages are not allowed.
 */
#include "platform/nats_protocol_reader.h"

#include <QList>

namespace nats_protocol {
namespace {

// simplified() collapses runs of spaces and tabs, so "MSG  a   1  5" gives four tokens.
QList<QByteArray> tokens(const QByteArray& line) {
  QList<QByteArray> parts;
  for (const QByteArray& part : line.simplified().split(' ')) {
    if (!part.isEmpty()) parts.append(part);
  }
  return parts;
}

// A size field of MSG/HMSG: decimal digits only, within the message limit.
std::optional<qsizetype> sizeField(const QByteArray& text) {
  // Ten digits at most keeps toLongLong far from overflow, and the digit check rejects "+5" and
  // "-1", which toLongLong would accept.
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const qlonglong value = text.toLongLong();
  if (value > kMaxMessageBytes) return std::nullopt;
  return static_cast<qsizetype>(value);
}

// The status code on the first line of a header block ("NATS/1.0 503 No Responders").
int headerStatus(const QByteArray& headers) {
  const qsizetype end = headers.indexOf("\r\n");
  // A block without a line end is read whole.
  const QList<QByteArray> first = tokens(end < 0 ? headers : headers.left(end));
  // A block whose first line has no NATS/ status gives 0, the same as having no header block.
  if (first.size() < 2 || !first[0].startsWith("NATS/")) return 0;
  bool ok = false;
  const int status = first[1].toInt(&ok);
  return ok ? status : 0;
}

ControlLine controlLine(const QByteArray& line) {
  const qsizetype space = line.indexOf(' ');
  // op is upper-cased so "pong" and "PONG" compare equal; for "INFO {...}", rest is "{...}".
  return {line, (space < 0 ? line : line.left(space)).trimmed().toUpper(),
          space < 0 ? QByteArray() : line.mid(space + 1).trimmed()};
}

}  // namespace

QString printable(const QByteArray& bytes) {
  // Only the first 80 bytes are decoded, and a multibyte sequence cut at that point becomes a
  // replacement character.
  QString text = QString::fromUtf8(bytes.left(80));
  for (QChar& c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QChar('?');
  }
  return text;
}

void ProtocolReader::append(const QByteArray& bytes) {
  // The first pos_ bytes have all been consumed, so compacting here keeps next() from copying the
  // buffer for each item it returns.
  buffer_.remove(0, pos_);
  pos_ = 0;
  buffer_.append(bytes);
}

void ProtocolReader::clear() {
  buffer_.clear();
  pos_ = 0;
}

std::optional<ProtocolItem> ProtocolReader::next(bool messagesAllowed) {
  const auto failure = [this](QString reason) {
    clear();
    return ProtocolError{std::move(reason)};
  };
  const qsizetype newline = buffer_.indexOf('\n', pos_);
  if (newline < 0) {
    // Pending bytes beyond the limit with no newline can never form a valid line, so the stream
    // fails instead of letting the buffer grow.
    if (buffer_.size() - pos_ > kMaxControlLine) return failure(QStringLiteral("line too long"));
    return std::nullopt;
  }
  if (newline - pos_ > kMaxControlLine) return failure(QStringLiteral("line too long"));
  QByteArray line = buffer_.mid(pos_, newline - pos_);
  if (line.endsWith('\r')) line.chop(1);
  const QList<QByteArray> parts = tokens(line);
  const QByteArray op = parts.isEmpty() ? QByteArray() : parts[0].toUpper();

  if (!messagesAllowed || (op != "MSG" && op != "HMSG")) {
    pos_ = newline + 1;
    return controlLine(line);
  }
  // MSG <subject> <sid> [reply-to] <#bytes>; HMSG <subject> <sid> [reply-to] <#header bytes> <#total bytes>
  const bool withHeaders = op == "HMSG";
  const qsizetype sizes = withHeaders ? 2 : 1;
  const qsizetype count = parts.size() - 1;
  std::optional<qsizetype> headerBytes = withHeaders ? std::nullopt : std::optional<qsizetype>(0);
  std::optional<qsizetype> totalBytes;
  // After the op, MSG has 3 fields (subject, sid, bytes) or 4 with a reply-to, and HMSG has 4 or
  // 5; any other count leaves totalBytes empty and fails below.
  if (count == 2 + sizes || count == 3 + sizes) {
    totalBytes = sizeField(parts.last());
    if (withHeaders) headerBytes = sizeField(parts[parts.size() - 2]);
  }
  if (!totalBytes || !headerBytes || *headerBytes > *totalBytes) {
    return failure(QStringLiteral("bad message line \"%1\"").arg(printable(line)));
  }
  const qsizetype start = newline + 1;
  // Example: "MSG a 1 5\r\nhello\r\n" needs 5 body bytes plus the 2-byte line end after the first
  // newline; with fewer, pos_ stays put and the same line is parsed again after the next append().
  if (buffer_.size() - start < *totalBytes + 2) return std::nullopt;  // the rest is still on its way
  // The two bytes after the body must be CRLF, otherwise the counts on the line disagree with the
  // data.
  if (buffer_.mid(start + *totalBytes, 2) != "\r\n") return failure(QStringLiteral("message size does not match"));

  Delivery delivery;
  delivery.sid = parts[2];
  NatsMessage& message = delivery.message;
  message.subject = parts[1];
  // The reply-to subject appears only in the longer form, e.g. "MSG a 1 inbox 5".
  if (count == 3 + sizes) message.replyTo = parts[3];
  // For MSG, headerBytes is 0, so headers is empty and the whole body is payload.
  message.headers = buffer_.mid(start, *headerBytes);
  message.status = withHeaders ? headerStatus(message.headers) : 0;
  message.payload = buffer_.mid(start + *headerBytes, *totalBytes - *headerBytes);
  // pos_ moves past the body and its CRLF only once the whole message has been read.
  pos_ = start + *totalBytes + 2;
  return delivery;
}

}  // namespace nats_protocol
