#pragma once

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

#include "document/document.h"
#include "log_callback.h"
#include "error_text.h"

// What every configuration step does the same way: read the document text, write it back, report.
namespace config_manip::detail {

// Decodes the document text; throws when it is not JSON or not an object.
Document decodeObject(const QString& text);
// Compact JSON text of the document.
QString encode(const Document& doc);

// The same two on a worker thread, for the steps that wait on the network in between: a large
// document takes longer than a frame to read or write.
QCoro::Task<Document> decodeObjectOffThread(QString text);
QCoro::Task<QString> encodeOffThread(Document doc);

// A step on document text, for a step written on the decoded document: decodes text (on failure
// logs errorPrefix and the error, and gives text back), runs step, which gives whether it changed
// the document, and encodes the document only when it did.
template <typename Step>
QString onText(const QString& text, const LogCallback& log, const QString& errorPrefix, Step&& step);

// Hands one line to the log callback (a missing callback drops it).
void say(const LogCallback& log, const QString& line);
using ::errorText;

// The object under key, or nullptr when it is absent or null; throws when it is something else.
Document* sectionOrNull(Document& doc, const char* key);

template <typename Step>
QString onText(const QString& text, const LogCallback& log, const QString& errorPrefix, Step&& step) {
  Document doc;
  try {
    doc = decodeObject(text);
  } catch (const std::exception& e) {
    say(log, errorPrefix + errorText(e));
    return text;
  }
  return step(doc) ? encode(doc) : text;
}

}  // namespace config_manip::detail
