/*
 * Provides the helpers shared by the configuration steps: a JSON decode that requires a top-level
 * object, a compact encode, off-thread versions of both, a logger that tolerates a missing
 * callback, and a section look-up.
 */
#include "config_manip/step_support.h"

#include <memory>
#include <stdexcept>
#include <string>
#include "async/off_thread.h"
#include "error_text.h"

namespace config_manip::detail {

Document decodeObject(const QString& text) {
  Document doc = document::parseJson(text);
  // Rejecting non-objects here lets every step use find and key access on the document without its
  // own type check.
  if (!doc.is_object()) throw std::runtime_error(std::string("the configuration is not a JSON object but ") + doc.type_name());
  return doc;
}

QString encode(const Document& doc) {
  return QString::fromStdString(document::toCompactJson(doc));
}

// The work and its task are named before they are awaited: g++ 12 mishandles temporaries inside
// a co_await expression.
QCoro::Task<Document> decodeObjectOffThread(QString text) {
  auto work = [text] { return decodeObject(text); };
  QCoro::Task<Document> decoding = async::runOffThread(std::move(work));
  co_return co_await std::move(decoding);
}

QCoro::Task<QString> encodeOffThread(Document doc) {
  // The document moves into a shared pointer, so any copies of the lambda share one document
  // instead of each holding a copy.
  auto work = [shared = std::make_shared<const Document>(std::move(doc))] { return encode(*shared); };
  QCoro::Task<QString> encoding = async::runOffThread(std::move(work));
  co_return co_await std::move(encoding);
}

void say(const LogCallback& log, const QString& line) {
  if (log) log(line);
}


Document* sectionOrNull(Document& doc, const char* key) {
  const auto it = doc.find(key);
  // Absent and null count alike as missing, so a caller may create the section in either case.
  if (it == doc.end() || it->is_null()) return nullptr;
  if (!it->is_object()) throw std::runtime_error(std::string(key) + " is not an object but " + it->type_name());
  return &*it;
}

}  // namespace config_manip::detail
