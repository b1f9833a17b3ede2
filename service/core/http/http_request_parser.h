#pragma once

#include <QByteArray>
#include <QString>

#include "http/http_message.h"

// Reads one HTTP/1.x request from the bytes of a connection as they arrive, within limits: the
// head (request line and headers) and a body of the size that Content-Length gives. Chunked
// bodies are refused (411): every client of this service sends a length.
class HttpRequestParser {
 public:
  struct Limits {
    qsizetype maxHeadBytes = 16 * 1024;
    int maxHeaderCount = 64;
    // The app's documents may be up to 8 MiB, and grow when escaped into the JSON body.
    qsizetype maxBodyBytes = 20 * 1024 * 1024;
  };
  enum class State { incomplete, complete, failed };

  explicit HttpRequestParser(Limits limits) : limits_(limits) {}

  // Takes the next bytes; gives the state after them. Bytes after a complete request are ignored.
  State feed(const QByteArray& data);
  State state() const { return state_; }
  // Whether the head has arrived (request line and headers of request() are valid, the body may
  // still be on its way).
  bool headComplete() const { return headDone_; }

  // Valid once complete.
  const HttpRequest& request() const { return request_; }
  // Why the request was refused (state failed): the status to answer with and a message.
  int errorStatus() const { return errorStatus_; }
  const QString& errorMessage() const { return errorMessage_; }

 private:
  State fail(int status, QString message);
  State parseHead(const QByteArray& head);
  bool parseRequestLine(const QByteArray& line);

  Limits limits_;
  State state_ = State::incomplete;
  QByteArray buffer_;
  bool headDone_ = false;
  qsizetype headScanned_ = 0;
  qsizetype bodyLength_ = 0;
  HttpRequest request_;
  int errorStatus_ = 0;
  QString errorMessage_;
};
