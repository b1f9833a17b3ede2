// The NATS protocol reader: the items it reads from a stream must not depend on how the stream
// is cut into pieces, and every message must be what its line announced. The first line is read
// as the client reads it, as the server's greeting.
#include <QByteArray>
#include <QList>

#include "fuzz_support.h"
#include "platform/nats_protocol_reader.h"

namespace {

using nats_protocol::ControlLine;
using nats_protocol::Delivery;
using nats_protocol::ProtocolError;
using nats_protocol::ProtocolItem;

// A readable form of an item, for comparing and for the report.
QByteArray describe(const ProtocolItem& item) {
  if (const auto* line = std::get_if<ControlLine>(&item)) {
    return "line[" + line->line.toHex() + "] op[" + line->op.toHex() + "] rest[" + line->rest.toHex() + "]";
  }
  if (const auto* delivery = std::get_if<Delivery>(&item)) {
    const NatsMessage& m = delivery->message;
    return "message sid[" + delivery->sid.toHex() + "] subject[" + m.subject.toHex() + "] reply[" + m.replyTo.toHex() +
           "] status " + QByteArray::number(m.status) + " headers[" + m.headers.toHex() + "] payload[" +
           m.payload.toHex() + "]";
  }
  return "error " + std::get<ProtocolError>(item).reason.toUtf8();
}

void checkItem(const ProtocolItem& item) {
  if (const auto* line = std::get_if<ControlLine>(&item)) {
    fuzz::check(!line->line.contains('\n'), "a control line runs over its line end");
    fuzz::check(line->line.size() <= nats_protocol::kMaxControlLine, "a control line is over the limit");
  } else if (const auto* delivery = std::get_if<Delivery>(&item)) {
    const NatsMessage& m = delivery->message;
    fuzz::check(!delivery->sid.isEmpty() && !m.subject.isEmpty(), "a message without subject or sid");
    fuzz::check(m.headers.size() + m.payload.size() <= nats_protocol::kMaxMessageBytes, "a message over the limit");
  }
}

// Every item the reader gives for the pieces, up to the first error.
QList<QByteArray> readAll(const QList<QByteArray>& pieces) {
  nats_protocol::ProtocolReader reader;
  QList<QByteArray> items;
  for (const QByteArray& piece : pieces) {
    reader.append(piece);
    while (const auto item = reader.next(/*messagesAllowed=*/!items.isEmpty())) {
      checkItem(*item);
      items.append(describe(*item));
      if (std::holds_alternative<ProtocolError>(*item)) return items;
    }
  }
  return items;
}

void checkSame(const QList<QByteArray>& whole, const QList<QByteArray>& cut, const char* how) {
  if (whole == cut) return;
  QByteArray report = QByteArray("read whole and ") + how + ", the stream gives other items\nwhole:\n";
  for (const QByteArray& item : whole) report += "  " + item + "\n";
  report += how + QByteArray(":\n");
  for (const QByteArray& item : cut) report += "  " + item + "\n";
  fuzz::fail(report.toStdString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QList<QByteArray> whole = readAll({stream});
  checkSame(whole, readAll(fuzz::piecesOf(stream, fuzz::Cuts::drawn)), "in pieces");
  if (size <= 256) checkSame(whole, readAll(fuzz::piecesOf(stream, fuzz::Cuts::singleBytes)), "byte by byte");
  return 0;
}
