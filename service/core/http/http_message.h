#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One HTTP request as the server hands it to its handler: the request line, the headers (names in
// lower case) and the whole body.
struct HttpRequest {
  QByteArray method;  // as sent, e.g. "GET"
  QByteArray target;  // path and query, as sent
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  // The value of the first header with that name (lower case); empty when absent.
  QByteArray header(const QByteArray& lowerCaseName) const;
  bool hasHeader(const QByteArray& lowerCaseName) const;
  // The target without its query, and the query without the "?".
  QByteArray path() const;
  QByteArray query() const;
};

// The reply to one request. Every reply of this service is a JSON object.
struct HttpResponse {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
};

// The standard reason phrase of a status code.
QByteArray reasonPhrase(int status);
