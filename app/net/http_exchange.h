#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <stop_token>
#include <utility>

// One HTTP request and its reply, for the app's few HTTP peers (the background service on the
// loopback interface, the update server). Every exchange goes through one network access manager
// for the process, so that connections to a server are kept open and reused.
namespace net {

struct HttpRequest {
  QByteArray method = QByteArrayLiteral("GET");
  QUrl url;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;  // sent with POST (and any method other than GET); empty: no body
  // The whole exchange, from sending to the last byte of the reply, however slowly it comes.
  std::chrono::milliseconds timeLimit{30'000};
  // The reply body's cap: reading stops as soon as the body passes it.
  qint64 maxBodyBytes = 1024 * 1024;
  // Redirects are replies of their own unless asked for (a header such as a secret must not
  // follow one); followed, they never lead from https to http.
  bool followRedirects = false;
  // A stop request abandons the exchange at once, inside request_stop() (HttpExchangeStopped),
  // for a caller that goes away and must leave no wait behind.
  std::stop_token stop;
};

// A reply as the server sent it, whatever its status.
struct HttpReply {
  int status = 0;
  QByteArray contentType;  // the Content-Type header, empty when absent
  QByteArray body;
};

// The exchange ended without a complete HTTP reply: no connection, a broken or unfinished reply,
// the time limit, or a body over its cap. The text says which.
class HttpExchangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The exchange was abandoned on a stop request of its caller.
class HttpExchangeStopped : public std::runtime_error {
 public:
  HttpExchangeStopped() : std::runtime_error("the request was stopped") {}
};

// Sends the request and gives the reply. Must run on the thread of the application object.
// Throws HttpExchangeError, or HttpExchangeStopped.
QCoro::Task<HttpReply> exchange(HttpRequest request);

// Ends every exchange under way, each with the error of a broken connection, and runs the event
// loop until the code awaiting them has gone on (that code may start more, which end too), or
// until `limit`. For a program about to exit: otherwise that code would wait for ever.
void abortExchanges(std::chrono::milliseconds limit = std::chrono::seconds(2));

// Closes the kept connections and ends the network thread. Call it once no exchange is under way
// any more, before the application object goes (a program that exits right after its last
// exchange would otherwise leave the network thread with work it never does).
void closeConnections();

}  // namespace net
