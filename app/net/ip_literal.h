#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>

// IP address literals as mesh configurations write them. Stricter than QHostAddress, which also
// takes the old short and octal IPv4 forms ("10.1" or "010.0.0.1", the latter meaning 8.0.0.1):
// those are host names here, never a different address than the one the user reads.
namespace ip_literal {

// An IPv4 address in dotted decimal (four parts, 0-255) or an IPv6 address (scope id allowed),
// exactly as written: surrounding white space makes it no literal.
std::optional<QHostAddress> parse(const QString& text);

// The address's bytes in network order: 4 for IPv4, 16 for IPv6 (a scope id is not part of it).
QByteArray bytes(const QHostAddress& address);

}  // namespace ip_literal
