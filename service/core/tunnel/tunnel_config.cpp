#include "tunnel/tunnel_config.h"

namespace tunnel_config {

namespace {

// Deep enough for any Nebula configuration; far below what would exhaust the stack when the
// document is copied or written.
constexpr int kMaxDepth = 64;

// The deepest nesting of arrays and objects in JSON text, strings skipped.
int nestingDepth(const QByteArray& text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

}  // namespace

Json parse(const QByteArray& text) {
  if (nestingDepth(text) > kMaxDepth) throw ConfigError("config nests deeper than " + std::to_string(kMaxDepth) + " levels");
  Json document;
  try {
    document = Json::parse(text.constBegin(), text.constEnd());
  } catch (const nlohmann::json::exception&) {
    throw ConfigError("config is not a JSON document (the processed configuration document is expected)");
  }
  if (!document.is_object()) throw ConfigError("config is not a JSON object");
  return document;
}

Json forNebula(Json document, const Json& sshdSection) {
  document["sshd"] = sshdSection;
  Json& logging = document["logging"];
  if (!logging.is_object()) logging = Json::object();
  logging["format"] = "text";
  logging["disable_timestamp"] = false;
  if (!logging.contains("level") || !logging["level"].is_string()) logging["level"] = "info";
  return document;
}

QByteArray toText(const Json& document) {
  const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tunnel_config
