/*
 * Sets relay.use_relays in the configuration from the stored switch, either on JSON text or on an
 * already decoded document. The text form hands the work to the document form through onText,
 * which re-encodes only when the document form reports success.
 */
#include "config_manip/relay_settings.h"

#include "config_manip/step_support.h"
#include "platform/settings_store.h"
#include "services/settings_keys.h"

namespace config_manip {

namespace {
const QString kErrorPrefix = QStringLiteral("Error applying relay settings: ");
}  // namespace

QString applyRelaySettings(const SettingsStore& store, const QString& configJson, const LogCallback& log) {
  return detail::onText(configJson, log, kErrorPrefix, [&](Document& doc) { return applyRelaySettingsTo(store, doc, log); });
}

bool applyRelaySettingsTo(const SettingsStore& store, Document& doc, const LogCallback& log) {
  using namespace detail;
  try {
    const bool useRelays = store.read(settings_keys::kUseRelays);
    // An existing relay section keeps its other keys. An absent or null section is created with
    // am_relay false and an empty relays list. A section of any other type makes sectionOrNull
    // throw, and the catch below then reports no change.
    if (Document* relay = sectionOrNull(doc, "relay")) {
      (*relay)["use_relays"] = useRelays;
    } else {
      doc["relay"] = Document{{"am_relay", false}, {"relays", Document::array()}, {"use_relays", useRelays}};
    }
    say(log, QStringLiteral("Relay settings: use_relays=") + (useRelays ? QStringLiteral("true") : QStringLiteral("false")));
    return true;
  } catch (const std::exception& e) {
    say(log, kErrorPrefix + errorText(e));
    return false;
  }
}

}  // namespace config_manip
