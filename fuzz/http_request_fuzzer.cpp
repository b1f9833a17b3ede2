// The service's HTTP request parser: a request read whole and the same bytes read in pieces (as a
// connection delivers them) end in the same state, with the same request or the same refusal.
#include <QByteArray>
#include <QList>

#include "fuzz_support.h"
#include "http/http_request_parser.h"

namespace {

// Small limits, so that every one of them is within the fuzzer's reach.
HttpRequestParser::Limits smallLimits() {
  HttpRequestParser::Limits limits;
  limits.maxHeadBytes = 600;
  limits.maxHeaderCount = 6;
  limits.maxBodyBytes = 300;
  return limits;
}

QByteArray outcome(const HttpRequestParser& parser) {
  switch (parser.state()) {
    case HttpRequestParser::State::incomplete:
      return parser.headComplete() ? "incomplete after the head" : "incomplete";
    case HttpRequestParser::State::failed:
      return "failed " + QByteArray::number(parser.errorStatus()) + " " + parser.errorMessage().toUtf8();
    case HttpRequestParser::State::complete:
      break;
  }
  const HttpRequest& request = parser.request();
  QByteArray text = "complete " + request.method + " " + request.target + "\n";
  for (const auto& [name, value] : request.headers) text += "  " + name + ": " + value.toHex() + "\n";
  return text + "  body " + request.body.toHex();
}

void checkComplete(const HttpRequestParser& parser) {
  if (parser.state() != HttpRequestParser::State::complete) return;
  const HttpRequest& request = parser.request();
  fuzz::check(parser.headComplete(), "complete without the head");
  fuzz::check(request.target.startsWith('/'), "a target that is no path");
  for (const auto& header : request.headers) {
    fuzz::check(header.first == header.first.toLower() && !header.first.isEmpty(), "a header name not in lower case");
  }
  const QByteArray length = request.header("content-length");
  fuzz::check(request.body.size() == (length.isEmpty() ? 0 : length.toLongLong()), "a body not of its length");
}

// The parser's outcome for the bytes fed in these pieces, stopping where the request ends.
QByteArray outcomeOf(const QList<QByteArray>& pieces) {
  HttpRequestParser parser(smallLimits());
  for (const QByteArray& piece : pieces) {
    if (parser.feed(piece) != HttpRequestParser::State::incomplete) break;
  }
  checkComplete(parser);
  return outcome(parser);
}

void checkSame(const QByteArray& whole, const QByteArray& cut, const char* how) {
  fuzz::check(whole == cut, "read whole:\n" + whole.toStdString() + "\nread " + how + ":\n" + cut.toStdString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QByteArray whole = outcomeOf({bytes});
  checkSame(whole, outcomeOf(fuzz::piecesOf(bytes, fuzz::Cuts::drawn, 64)), "in pieces");
  if (size <= 1024) checkSame(whole, outcomeOf(fuzz::piecesOf(bytes, fuzz::Cuts::singleBytes)), "byte by byte");
  return 0;
}
