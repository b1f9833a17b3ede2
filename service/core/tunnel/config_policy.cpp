/*
 * Refuses a Nebula configuration, parsed as JSON, that would reach beyond this device. The PKI
 * must be inline PEM and listening ports must not be privileged. Statistics and lighthouse DNS
 * listeners must sit on loopback or the device's own mesh range, and routes must stay inside that
 * range or go via it. Rules reads tsrn_ip_range once at construction; check then runs each part in
 * turn, and the first violation throws ConfigError with a message naming the key. Values are read
 * as Nebula reads them, so numbers and booleans count as their text.
 */
#include "tunnel/config_policy.h"

#include <QHostAddress>
#include <QString>
#include <optional>
#include <utility>

namespace tunnel_config {

namespace {

using Subnet = std::pair<QHostAddress, int>;

[[noreturn]] void refuse(const QString& message) {
  throw ConfigError(message.toStdString());
}

// A section as an object; none when absent or null.
const Json* section(const Json& parent, const char* key, const QString& name) {
  const auto found = parent.find(key);
  if (found == parent.end() || found->is_null()) return nullptr;
  if (!found->is_object()) refuse(name + QStringLiteral(" must be a section (an object)"));
  return &*found;
}

// The value as Nebula reads it as text (it takes numbers and booleans in their text form).
std::optional<QString> textOf(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  // Only integers and booleans count: a float such as 4242.0 gives none, as if the key were
  // absent.
  if (value.is_number_integer() || value.is_boolean()) return QString::fromStdString(value.dump());
  return std::nullopt;
}

std::optional<QString> textAt(const Json* parent, const char* key) {
  if (!parent) return std::nullopt;
  const auto found = parent->find(key);
  if (found == parent->end() || found->is_null()) return std::nullopt;
  return textOf(*found);
}

// Nebula's reading of a switch: true, "true", "yes", 1 and the like are on.
bool isOn(const Json* parent, const char* key) {
  const std::optional<QString> text = textAt(parent, key);
  if (!text) return false;
  static const QStringList on{QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("true"), QStringLiteral("y"),
                              QStringLiteral("yes")};
  // Compared in lower case, so "Yes" and "TRUE" are on; any other text, such as "on", is off.
  return on.contains(text->toLower());
}

// A port as Nebula reads it (a number or its text); none when it is not a port number.
std::optional<int> portOf(const QString& text) {
  bool ok = false;
  const int port = text.toInt(&ok);
  // Example: "8080" gives 8080; "70000", "abc" and an empty text give none.
  if (!ok || port < 0 || port > 65535) return std::nullopt;
  return port;
}

// `nebulaDefault`: the port Nebula takes when none is given; none: one must be given.
void checkUnprivilegedPort(const std::optional<QString>& text, std::optional<int> nebulaDefault, const QString& name) {
  // A port that is given but unreadable is refused; the default is taken only when the key is
  // absent. Example: an absent listen.port becomes 0 and passes; an absent lighthouse.dns.port
  // becomes 53 and is refused as privileged; "80" is refused; "0" and "4242" pass.
  const std::optional<int> port = text ? portOf(*text) : nebulaDefault;
  if (!port) refuse(name + QStringLiteral(" must be a port number"));
  if (*port != 0 && *port < 1024) {
    refuse(QStringLiteral("%1 %2 is a privileged port; use 0 (any free port) or a port from 1024 to 65535").arg(name).arg(*port));
  }
}

class Rules {
 public:
  explicit Rules(const Json& document) : document_(document) {
    if (const std::optional<QString> range = textAt(&document, "tsrn_ip_range")) {
      const Subnet subnet = QHostAddress::parseSubnet(*range);
      // An unparsable range leaves mesh_ empty: inMesh is then false for everything, so every
      // route is refused and only loopback hosts pass.
      if (subnet.second >= 0) mesh_ = subnet;
    }
  }

  void check() const {
    checkPki();
    checkListen();
    checkStats();
    checkLighthouseDns();
    // Each check throws on its first fault, so only the first problem in this order is reported.
    checkRoutes();
  }

 private:
  QString meshText() const {
    return mesh_ ? QStringLiteral("%1/%2").arg(mesh_->first.toString()).arg(mesh_->second) : QStringLiteral("none given");
  }

  bool inMesh(const QHostAddress& address) const {
    // A null address, from empty or unparsable text, is never in the mesh.
    return mesh_ && !address.isNull() && address.isInSubnet(mesh_->first, mesh_->second);
  }

  bool onThisMachineOnly(const QString& host) const {
    // Only the literal name localhost is accepted; any other host name is parsed as an address,
    // fails, and is refused.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return address.isLoopback() || inMesh(address);
  }

  // "host:port" (the host in brackets when it holds ":"), as Nebula's listeners take it.
  static std::pair<QString, QString> splitHostPort(const QString& text) {
    const qsizetype colon = text.lastIndexOf(':');
    if (colon < 0) return {text, QString()};
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    return {host, text.mid(colon + 1)};
  }

  void checkLocalAddress(const QString& host, const QString& name) const {
    if (onThisMachineOnly(host)) return;
    const QString given = host.isEmpty() ? QStringLiteral("every interface") : QStringLiteral("\"%1\"").arg(host);
    refuse(QStringLiteral("%1 must be on loopback (127.0.0.1, ::1) or this device's mesh address (inside tsrn_ip_range: %2), not %3")
               .arg(name, meshText(), given));
  }

  void checkPki() const {
    const Json* pki = section(document_, "pki", QStringLiteral("pki"));
    const std::pair<const char*, const char*> parts[] = {{"ca", "CA certificate"}, {"cert", "certificate"}, {"key", "key"}};
    for (const auto& [key, what] : parts) {
      // Nebula takes a text that holds a PEM header as the PEM itself, anything else as a path.
      const Json value = pki ? pki->value(key, Json()) : Json();
      // An absent pki section, a missing part or a non-text value all fail here, so all three
      // parts are required.
      if (!value.is_string() || value.get<std::string>().find("-----BEGIN") == std::string::npos) {
        refuse(QStringLiteral("pki.%1 must be the %2 itself (PEM text); the path of a file is not accepted")
                   .arg(QLatin1String(key), QLatin1String(what)));
      }
    }
  }

  void checkListen() const {
    checkUnprivilegedPort(textAt(section(document_, "listen", QStringLiteral("listen")), "port"), 0, QStringLiteral("listen.port"));
  }

  void checkStats() const {
    const Json* stats = section(document_, "stats", QStringLiteral("stats"));
    const QString type = textAt(stats, "type").value_or(QString());
    if (type.isEmpty()) return;  // Nebula keeps no statistics
    // For prometheus, both the host and the port of stats.listen are checked, and the port has no
    // default; for graphite, only the host part of stats.host is checked.
    if (type == QStringLiteral("prometheus")) {
      const auto [host, port] = splitHostPort(textAt(stats, "listen").value_or(QString()));
      checkLocalAddress(host, QStringLiteral("stats.listen"));
      checkUnprivilegedPort(port, std::nullopt, QStringLiteral("the port of stats.listen"));
    } else if (type == QStringLiteral("graphite")) {
      checkLocalAddress(splitHostPort(textAt(stats, "host").value_or(QString())).first, QStringLiteral("stats.host"));
    } else {
      refuse(QStringLiteral("stats.type must be prometheus or graphite, not \"%1\"").arg(type));
    }
  }

  void checkLighthouseDns() const {
    const Json* lighthouse = section(document_, "lighthouse", QStringLiteral("lighthouse"));
    if (!isOn(lighthouse, "serve_dns")) return;
    // Without a lighthouse section dns stays null, so the defaults below apply and the empty host
    // is refused.
    const Json* dns = lighthouse ? section(*lighthouse, "dns", QStringLiteral("lighthouse.dns")) : nullptr;
    // Nebula's defaults: every interface, port 53.
    checkLocalAddress(textAt(dns, "host").value_or(QString()), QStringLiteral("lighthouse.dns.host"));
    checkUnprivilegedPort(textAt(dns, "port"), 53, QStringLiteral("lighthouse.dns.port"));
  }

  // The entries of a route list; none when absent or null.
  static const Json* routeList(const Json* tun, const char* key, const QString& name) {
    if (!tun) return nullptr;
    const auto found = tun->find(key);
    if (found == tun->end() || found->is_null()) return nullptr;
    if (!found->is_array()) refuse(name + QStringLiteral(" must be a list of routes"));
    // Every entry is checked to be an object here, so the loops in checkRoutes can read them with
    // textAt.
    for (const Json& entry : *found) {
      if (!entry.is_object()) refuse(name + QStringLiteral(" must be a list of routes (objects)"));
    }
    return &*found;
  }

  static std::optional<Subnet> routeOf(const Json& entry) {
    const std::optional<QString> text = textAt(&entry, "route");
    if (!text) return std::nullopt;
    const Subnet subnet = QHostAddress::parseSubnet(*text);
    if (subnet.second < 0) return std::nullopt;
    return subnet;
  }

  void checkRoutes() const {
    const Json* tun = section(document_, "tun", QStringLiteral("tun"));
    if (const Json* routes = routeList(tun, "unsafe_routes", QStringLiteral("tun.unsafe_routes"))) {
      for (const Json& entry : *routes) {
        if (!routeOf(entry)) refuse(QStringLiteral("tun.unsafe_routes: each entry needs a route (a network such as 0.0.0.0/1)"));
        // A missing or unparsable via gives a null address, which is refused below.
        const QHostAddress via(textAt(&entry, "via").value_or(QString()));
        if (!inMesh(via)) {
          refuse(QStringLiteral("tun.unsafe_routes: each route must go via a mesh address inside tsrn_ip_range (%1), not \"%2\"")
                     .arg(meshText(), textAt(&entry, "via").value_or(QString())));
        }
      }
    }
    if (const Json* routes = routeList(tun, "routes", QStringLiteral("tun.routes"))) {
      for (const Json& entry : *routes) {
        const std::optional<Subnet> route = routeOf(entry);
        const bool inside = route && mesh_ && route->second >= mesh_->second && inMesh(route->first);
        if (!inside) {
          refuse(QStringLiteral("tun.routes: each route must lie inside tsrn_ip_range (%1), not \"%2\"")
                     .arg(meshText(), textAt(&entry, "route").value_or(QString())));
        }
      }
    }
  }

  // Held by reference, so a Rules must not outlive its document; in checkPolicy it lasts for one
  // call.
  const Json& document_;
  std::optional<Subnet> mesh_;
};

}  // namespace

void checkPolicy(const Json& document) {
  Rules(document).check();
}

}  // namespace tunnel_config
