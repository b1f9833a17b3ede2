/*
 * Checks an exit node as a strict IP literal and writes its canonical text into
 * tsrn_config_via_ip, or removes that field when no exit node is chosen.
 */
#include "config_manip/exit_node.h"

#include "config_manip/step_support.h"
#include "net/ip_literal.h"

namespace config_manip {

// The canonical form comes from QHostAddress::toString on the parsed address, so two spellings of
// one address store the same text.
std::optional<QString> canonicalExitNode(const QString& text) {
  const std::optional<QHostAddress> address = ip_literal::parse(text);
  if (!address) return std::nullopt;
  return address->toString();
}

namespace {
const QString kErrorPrefix = QStringLiteral("Error applying exit node config: ");
}  // namespace

QString applyExitNodeConfig(const QString& configJson, const std::optional<QString>& exitNode, const LogCallback& log) {
  return detail::onText(configJson, log, kErrorPrefix, [&](Document& doc) { return applyExitNodeConfigTo(doc, exitNode, log); });
}

bool applyExitNodeConfigTo(Document& doc, const std::optional<QString>& exitNode, const LogCallback& log) {
  using namespace detail;
  try {
    // Absent, empty and "nil" in any letter case, such as "NIL", all mean no exit node and fall
    // through to removal; any other text must parse.
    if (exitNode && !exitNode->isEmpty() && exitNode->toLower() != QStringLiteral("nil")) {
      const std::optional<QString> address = canonicalExitNode(*exitNode);
      // A non-address is thrown rather than erased, so the catch below logs it and the field is
      // not rewritten.
      if (!address) throw std::invalid_argument(QStringLiteral("\"%1\" is not an IP address").arg(*exitNode).toStdString());
      doc["tsrn_config_via_ip"] = address->toStdString();
      say(log, QStringLiteral("Applying exit node configuration: ") + *address);
      return true;
    }
    doc.erase("tsrn_config_via_ip");
    say(log, QStringLiteral("No exit node configured, using default routing"));
    // A change is reported whether or not the key existed.
    return true;
  } catch (const std::exception& e) {
    say(log, kErrorPrefix + errorText(e));
    return false;
  }
}

}  // namespace config_manip
