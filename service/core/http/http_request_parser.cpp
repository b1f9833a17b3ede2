#include "http/http_request_parser.h"

#include <optional>

namespace {

bool isTokenChar(char c) {
  static const QByteArray extra = "!#$%&'*+-.^_`|~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || extra.contains(c);
}

bool isToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Visible ASCII only: no spaces, controls or bytes above 127 in a request target.
bool isCleanTarget(const QByteArray& target) {
  if (!target.startsWith('/')) return false;
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

// Where the head ends: the first empty line, whether the lines end in CRLF or in a bare LF (which
// a server may accept). Gives the head's length without the empty line, and in consumed the
// length with it; -1 while no empty line has arrived.
// The search starts at from: the bytes before it were looked at already.
qsizetype findHeadEnd(const QByteArray& buffer, qsizetype from, qsizetype* consumed) {
  for (qsizetype at = buffer.indexOf('\n', from); at >= 0; at = buffer.indexOf('\n', at + 1)) {
    if (at + 1 < buffer.size() && buffer[at + 1] == '\n') {
      *consumed = at + 2;
      return at;
    }
    if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') {
      *consumed = at + 3;
      return at;
    }
  }
  return -1;
}

}  // namespace

HttpRequestParser::State HttpRequestParser::fail(int status, QString message) {
  state_ = State::failed;
  errorStatus_ = status;
  errorMessage_ = std::move(message);
  buffer_.clear();
  return state_;
}

HttpRequestParser::State HttpRequestParser::feed(const QByteArray& data) {
  if (state_ != State::incomplete) return state_;
  buffer_.append(data);
  if (!headDone_) {
    qsizetype consumed = 0;
    const qsizetype end = findHeadEnd(buffer_, headScanned_, &consumed);
    if (end < 0) {
      // The last two bytes may begin the empty line that the next ones end.
      headScanned_ = std::max<qsizetype>(0, buffer_.size() - 2);
      if (buffer_.size() > limits_.maxHeadBytes) {
        return fail(431, QStringLiteral("The request head is larger than %1 bytes").arg(limits_.maxHeadBytes));
      }
      return state_;
    }
    if (consumed > limits_.maxHeadBytes) {
      return fail(431, QStringLiteral("The request head is larger than %1 bytes").arg(limits_.maxHeadBytes));
    }
    if (parseHead(buffer_.left(end)) == State::failed) return state_;
    buffer_.remove(0, consumed);
    headDone_ = true;
  }
  if (buffer_.size() >= bodyLength_) {
    request_.body = buffer_.left(bodyLength_);
    buffer_.clear();
    state_ = State::complete;
  }
  return state_;
}

bool HttpRequestParser::parseRequestLine(const QByteArray& line) {
  const QList<QByteArray> parts = line.split(' ');
  if (parts.size() != 3 || !isToken(parts[0]) || !isCleanTarget(parts[1])) {
    fail(400, QStringLiteral("Malformed request line"));
    return false;
  }
  if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
    fail(505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are spoken here"));
    return false;
  }
  request_.method = parts[0];
  request_.target = parts[1];
  return true;
}

HttpRequestParser::State HttpRequestParser::parseHead(const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  if (!parseRequestLine(lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0))) return state_;
  if (lines.size() - 1 > limits_.maxHeaderCount) {
    return fail(431, QStringLiteral("More than %1 request headers").arg(limits_.maxHeaderCount));
  }
  std::optional<qsizetype> contentLength;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    // A bare CR inside a line could end it for another reader of the same bytes.
    if (line.contains('\r')) return fail(400, QStringLiteral("Malformed header line"));
    const qsizetype colon = line.indexOf(':');
    // A folded continuation line (leading white space) is obsolete and refused.
    if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) return fail(400, QStringLiteral("Malformed header line"));
    const QByteArray name = line.left(colon).toLower();
    if (!isToken(name)) return fail(400, QStringLiteral("Malformed header name"));
    const QByteArray value = line.mid(colon + 1).trimmed();
    request_.headers.append({name, value});
    if (name == "transfer-encoding") {
      return fail(411, QStringLiteral("Chunked request bodies are not accepted; send Content-Length"));
    }
    if (name == "content-length") {
      bool ok = !value.isEmpty();
      for (char c : value) ok = ok && c >= '0' && c <= '9';
      const qsizetype length = ok && value.size() <= 12 ? value.toLongLong(&ok) : -1;
      if (!ok || length < 0) return fail(400, QStringLiteral("Malformed Content-Length"));
      if (contentLength && *contentLength != length) return fail(400, QStringLiteral("Conflicting Content-Length headers"));
      contentLength = length;
    }
  }
  bodyLength_ = contentLength.value_or(0);
  if (bodyLength_ > limits_.maxBodyBytes) {
    return fail(413, QStringLiteral("The request body is larger than %1 bytes").arg(limits_.maxBodyBytes));
  }
  return state_;
}
