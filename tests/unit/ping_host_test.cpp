// The guard on the host value of a ping: the value comes from the network and goes onto a command
// line, so only an IPv4 address or a plain host name may pass.
#include <gtest/gtest.h>

#include "platform/ping.h"
#include "platform/ping_host.h"
#include "support/qt_printing.h"

TEST(PingHost, AddressesAndHostNamesPassInTheirPlainForm) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"127.0.0.1", "127.0.0.1"},
      {"255.255.255.255", "255.255.255.255"},
      // Leading zeros are decimal in the app: the command gets the address the user reads.
      {"010.042.000.005", "10.42.0.5"},
      {"localhost", "localhost"},
      {"lh-1", "lh-1"},
      {"lighthouse.example.net", "lighthouse.example.net"},
      {"lighthouse.example.net.", "lighthouse.example.net."},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"7seas.example", "7seas.example"},
      {QString(63, 'a') + '.' + QString(63, 'b'), QString(63, 'a') + '.' + QString(63, 'b')},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(ping_host::commandHost(host), expected);
}

TEST(PingHost, OptionsOddValuesAndOtherAddressFormsAreRefused) {
  const QString tenKilobytes(10 * 1024, 'a');
  for (const QString& host : {
           QStringLiteral("-c"), QStringLiteral("--help"), QStringLiteral("-fc100000"), tenKilobytes,
           QString(), QStringLiteral(" "), QStringLiteral("127.0.0.1 -c 5"), QStringLiteral(" 127.0.0.1"),
           QStringLiteral("127.0.0.1\n"), QStringLiteral("host;reboot"), QStringLiteral("$(id)"),
           QStringLiteral("under_score.example"), QStringLiteral("-lighthouse"), QStringLiteral("lighthouse-"),
           QStringLiteral("a..b"), QStringLiteral("."), QString(64, 'a') + QStringLiteral(".example"),
           QStringLiteral("bücher.example"),
           // IPv6 (the check is IPv4 only) and the short and hexadecimal forms that the C library
           // would read as some other address than the one shown.
           QStringLiteral("fd00::1"), QStringLiteral("::ffff:127.0.0.1"), QStringLiteral("10.1"),
           QStringLiteral("0x7f.1"), QStringLiteral("2130706433"), QStringLiteral("0x7f000001"),
           QStringLiteral("256.0.0.1"), QStringLiteral("1.2.3.4.5")}) {
    EXPECT_THROW(ping_host::commandHost(host), PingHostError) << host.left(80).toStdString();
  }
}

TEST(PingHost, TheRefusalNamesTheValueShortened) {
  try {
    ping_host::commandHost(QString(10 * 1024, 'x') + '!');
    FAIL() << "no refusal";
  } catch (const PingHostError& e) {
    const std::string text = e.what();
    EXPECT_LT(text.size(), 200u);
    EXPECT_NE(text.find("not an IPv4 address or host name"), std::string::npos) << text;
  }
}
