/*
 * Reads and checks a /start configuration. configOf takes the text out of the request body within
 * the size limits, and prepare parses it and applies the policy. offLoop runs either of these on a
 * QtConcurrent thread and resumes the awaiting coroutine when the work ends, rethrowing any
 * failure there.
 */
#include "api/start_request.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <QFutureWatcher>
#include <qcoro/qcorosignal.h>

#include "tunnel/config_policy.h"

namespace start_request {

QByteArray configOf(const QByteArray& body) {
  // The raw body is capped first, so an oversized body is refused with 413 before any parsing.
  if (body.size() > kMaxBodyBytes) {
    throw RequestError(413, "The request body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
  }
  tunnel_config::Json parsed;
  try {
    parsed = tunnel_config::Json::parse(body.constBegin(), body.constEnd());
  } catch (const nlohmann::json::exception&) {
  }
  // A parse error leaves parsed null, so malformed JSON and non-object JSON get the same 400.
  if (!parsed.is_object()) throw RequestError(400, "The request body is not a JSON object");
  const auto config = parsed.find("config");
  if (config == parsed.end() || !config->is_string()) throw RequestError(400, "\"config\" must be the configuration as text");
  const std::string& text = config->get_ref<const std::string&>();
  if (static_cast<qsizetype>(text.size()) > kMaxConfigBytes) {
    // The message states MiB: 8 * 1024 * 1024 / (1024 * 1024) = 8.
    throw RequestError(413, "The configuration is larger than " + std::to_string(kMaxConfigBytes / (1024 * 1024)) + " MiB");
  }
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Prepared prepare(QByteArray configText) {
  tunnel_config::Json document = tunnel_config::parse(configText);
  tunnel_config::checkPolicy(document);
  return {std::move(configText), std::move(document)};
}

namespace {

// What the worker made, or why it failed; shared, so that the future hands it over uncopied.
struct Outcome {
  Prepared prepared;
  std::exception_ptr failure;
};

QCoro::Task<Prepared> offLoop(std::function<Prepared()> work) {
  QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run([work = std::move(work)] {
    auto made = std::make_shared<Outcome>();
    try {
      // Exceptions are caught on the worker and carried in the Outcome, to be rethrown on the
      // awaiting side.
      made->prepared = work();
    } catch (...) {
      made->failure = std::current_exception();
    }
    return made;
  });
  // The watcher reports the end through the event loop, so it cannot slip by between the look
  // and the wait.
  QFutureWatcher<std::shared_ptr<Outcome>> watcher;
  watcher.setFuture(future);
  // If the worker has already finished, the coroutine goes straight on without suspending.
  if (!future.isFinished()) co_await qCoro(&watcher, &QFutureWatcherBase::finished);
  const std::shared_ptr<Outcome> outcome = future.result();
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  co_return std::move(outcome->prepared);
}

}  // namespace

QCoro::Task<Prepared> prepareBodyOffLoop(QByteArray body) {
  // Each wrapper moves its bytes into the lambda, so the worker thread owns them.
  return offLoop([body = std::move(body)] { return prepare(configOf(body)); });
}

QCoro::Task<Prepared> prepareOffLoop(QByteArray configText) {
  return offLoop([text = std::move(configText)] { return prepare(text); });
}

}  // namespace start_request
