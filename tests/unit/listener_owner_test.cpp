// Which listening sockets could take a connection to the service, and when the app refuses to
// send: the rule on made-up socket tables (the system's own tables are read in the channel's tests).
#include <gtest/gtest.h>

#include "platform/listener_owner.h"

namespace {

using listener_owner::Listener;
using listener_owner::Owner;

constexpr quint16 kPort = 27475;

Listener at(const char* address, Owner owner) {
  return {QHostAddress(QString::fromLatin1(address)), kPort, owner,
          owner == Owner::other ? QStringLiteral("uid 1001") : QStringLiteral("uid 0")};
}

TEST(ListenerOwner, RefusesWhenAnotherAccountCouldTakeTheConnection) {
  const QList<QHostAddress> v4{QHostAddress(QStringLiteral("127.0.0.1"))};
  const QList<QHostAddress> v6{QHostAddress(QStringLiteral("::1"))};
  const QList<QHostAddress> both = v4 + v6;
  struct Case {
    const char* name;
    QList<QHostAddress> targets;
    QList<Listener> listeners;
    const char* refusal;  // a part of the refusal; empty: the request may go
  };
  const std::vector<Case> cases{
      {"the service on its address", v4, {at("127.0.0.1", Owner::service)}, ""},
      {"a copy of this user's", v4, {at("127.0.0.1", Owner::thisUser)}, ""},
      {"another user", v4, {at("127.0.0.1", Owner::other)}, "listening on 127.0.0.1:27475 is not the Tessarine service: its socket belongs to uid 1001"},
      {"another user on the IPv4 wildcard", v4, {at("0.0.0.0", Owner::other)}, "uid 1001"},
      {"another user on a dual-stack wildcard", v4, {at("::", Owner::other)}, "uid 1001"},
      {"another user on the mapped address", v4, {at("::ffff:127.0.0.1", Owner::other)}, "uid 1001"},
      // An IPv4 socket takes an IPv4 connection before any IPv6 one (which is then IPv6-only).
      {"IPv4 before IPv6", v4, {at("127.0.0.1", Owner::service), at("::", Owner::other)}, ""},
      {"another user on [::1] is not where 127.0.0.1 goes", v4, {at("127.0.0.1", Owner::service), at("::1", Owner::other)}, ""},
      {"another loopback address", v4, {at("127.0.0.2", Owner::other)}, "nothing listens on 127.0.0.1:27475"},
      {"another user on [::1]", v6, {at("::1", Owner::other)}, "listening on [::1]:27475"},
      {"another user on ::", v6, {at("::", Owner::other)}, "listening on [::1]:27475"},
      {"an IPv4 socket never takes ::1", v6, {at("0.0.0.0", Owner::service)}, "nothing listens on [::1]:27475"},
      {"localhost: either address may be taken", both, {at("127.0.0.1", Owner::service), at("::1", Owner::other)}, "[::1]"},
      {"localhost: the service on one of them", both, {at("127.0.0.1", Owner::service)}, ""},
      {"nothing at all", both, {}, "nothing listens on 127.0.0.1:27475 or [::1]:27475"},
  };
  for (const Case& c : cases) {
    const std::optional<QString> refusal = listener_owner::refusal(c.targets, kPort, c.listeners);
    if (*c.refusal == '\0') {
      EXPECT_FALSE(refusal.has_value()) << c.name << ": " << refusal.value_or(QString()).toStdString();
    } else {
      ASSERT_TRUE(refusal.has_value()) << c.name;
      EXPECT_TRUE(refusal->contains(QString::fromLatin1(c.refusal))) << c.name << ": " << refusal->toStdString();
    }
  }
}

}  // namespace
