#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <stdexcept>

// The configuration document that /start hands over (the app's processed document: Nebula's
// configuration plus keys of its own, as JSON text) and what the service adds before Nebula runs.
namespace tunnel_config {

// A configuration the service refuses, with the reason for the client.
class ConfigError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using Json = nlohmann::ordered_json;

// The document as a JSON object. Throws ConfigError when the text is not a JSON object, nests
// deeper than a configuration ever does, or is not UTF-8.
Json parse(const QByteArray& text);

// The document Nebula runs with: the service's own debug console replaces any `sshd` section
// (the console must stay on loopback and answer only the service), and the log is written as
// key=value text with time stamps, which is what clients read from it.
Json forNebula(Json document, const Json& sshdSection);

// The document as JSON text for Nebula (JSON is YAML, which Nebula reads).
QByteArray toText(const Json& document);

}  // namespace tunnel_config
