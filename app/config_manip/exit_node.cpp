#include "config_manip/exit_node.h"

#include "config_manip/step_support.h"

namespace config_manip {

QString applyExitNodeConfig(const QString& configJson, const std::optional<QString>& exitNode, const LogCallback& log) {
  using namespace detail;
  try {
    Document doc = decodeObject(configJson);
    if (exitNode && !exitNode->isEmpty() && exitNode->toLower() != QStringLiteral("nil")) {
      doc["tsrn_config_via_ip"] = exitNode->toStdString();
      say(log, QStringLiteral("Applying exit node configuration: ") + *exitNode);
      return encode(doc);
    }
    doc.erase("tsrn_config_via_ip");
    say(log, QStringLiteral("No exit node configured, using default routing"));
    return encode(doc);
  } catch (const std::exception& e) {
    say(log, QStringLiteral("Error applying exit node config: ") + errorText(e));
    return configJson;
  }
}

}  // namespace config_manip
