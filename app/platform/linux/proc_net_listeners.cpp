// The listening sockets from the kernel's tables /proc/net/tcp and /proc/net/tcp6, which show the
// socket's owner (the uid that made it) to every user.
#include <QFile>
#include <arpa/inet.h>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "platform/listener_owner.h"

namespace listener_owner {

namespace {

constexpr const char* kListenState = "0A";

// "0100007F" (IPv4) or 32 hex digits (IPv6): 32-bit words in network order, each printed as the
// number it is in this machine's byte order.
std::optional<QHostAddress> parseAddress(const QByteArray& hex) {
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  quint8 bytes[16];
  for (qsizetype word = 0; word < hex.size() / 8; ++word) {
    bool ok = false;
    const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  if (hex.size() == 8) {
    quint32 networkOrder = 0;
    std::memcpy(&networkOrder, bytes, 4);
    return QHostAddress(ntohl(networkOrder));
  }
  return QHostAddress(bytes);
}

Owner ownerOf(uint uid) {
  if (uid == 0) return Owner::service;
  if (uid == ::geteuid()) return Owner::thisUser;
  return Owner::other;
}

// One table's listeners on the port. A row: "sl local rem st tx:rx tr:when retrnsmt uid ...",
// addresses as HEX:PORT.
void readTable(const char* path, quint16 port, QList<Listener>& found) {
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) {
    // A kernel without IPv6 has no tcp6 table, and then no IPv6 listener either.
    if (!file.exists() && std::strcmp(path, "/proc/net/tcp6") == 0) return;
    throw std::runtime_error(std::string(path) + ": " + file.errorString().toStdString());
  }
  const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  // Read whole: the kernel's files have no size that could tell where they end.
  const QList<QByteArray> rows = file.readAll().split('\n');
  for (qsizetype row = 1; row < rows.size(); ++row) {  // row 0 is the heading
    const QList<QByteArray> fields = rows.at(row).simplified().split(' ');
    if (fields.size() < 8 || fields.at(3) != kListenState) continue;
    const QList<QByteArray> local = fields.at(1).split(':');
    if (local.size() != 2 || local.at(1) != portHex) continue;
    const std::optional<QHostAddress> address = parseAddress(local.at(0));
    bool uidOk = false;
    const uint uid = fields.at(7).toUInt(&uidOk);
    if (!address || !uidOk) throw std::runtime_error(std::string(path) + ": a row that cannot be read");
    found.append({*address, port, ownerOf(uid), QStringLiteral("uid %1").arg(uid)});
  }
}

}  // namespace

QList<Listener> listenersOnPort(quint16 port) {
  QList<Listener> found;
  readTable("/proc/net/tcp", port, found);
  readTable("/proc/net/tcp6", port, found);
  return found;
}

}  // namespace listener_owner
