/*
 * Lookups over the fields of a parsed request, and the table of reason phrases that the server's
 * status line takes.
 */
#include "http/http_message.h"

// A linear scan where the first match wins, so with duplicate headers the first value is returned;
// the name must already be lower case to match the stored names. An absent header and an empty
// value both give an empty array, which hasHeader tells apart.
QByteArray HttpRequest::header(const QByteArray& lowerCaseName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerCaseName) return value;
  }
  return {};
}

bool HttpRequest::hasHeader(const QByteArray& lowerCaseName) const {
  for (const auto& entry : headers) {
    if (entry.first == lowerCaseName) return true;
  }
  return false;
}

QByteArray HttpRequest::path() const {
  // Only the first "?" splits: "/a?b?c" gives path "/a" and query "b?c", and "/a?" gives an empty
  // query.
  const qsizetype mark = target.indexOf('?');
  return mark < 0 ? target : target.left(mark);
}

QByteArray HttpRequest::query() const {
  const qsizetype mark = target.indexOf('?');
  return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Unknown codes still get a phrase, so 418 goes out as "HTTP/1.1 418 Status".
    default: return "Status";
  }
}
