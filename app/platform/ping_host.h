#pragma once

#include <QString>

// The guard on the host value of a ping. The value comes from the network (the lighthouse's
// device list) and is handed to a command line, so only what is plainly an address or a name
// gets through.
namespace ping_host {

// The host as it goes onto the command line: an IPv4 address in dotted decimal, written in its
// plain form ("010.0.0.1" is 10.0.0.1 here, as everywhere in the app, and not the octal 8.0.0.1
// that the C library would read), or a host name of letters, digits and hyphens (labels of 1 to
// 63 characters, 253 in all, none beginning or ending with a hyphen, the last not a number, so
// that no short or hexadecimal address form such as "10.1" or "0x7f.1" passes as a name).
// Throws PingHostError for anything else.
QString commandHost(const QString& host);

}  // namespace ping_host
