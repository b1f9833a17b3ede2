// The system's table of TCP listeners with their processes, and the account of a process.
#include "platform/win/tcp_listener_table.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>

namespace orlimo::win {
namespace {

// A socket of this process listening on a free port of the loopback address.
class LoopbackListener {
 public:
  // The address is zeroed, so port 0 asks the system for a free port; getsockname then reads the
  // port it chose. If any step fails, port_ stays 0, which the test checks before going on.
  explicit LoopbackListener(int family) {
    WSADATA data;
    // Each listener starts Winsock and its destructor cleans up, so the counted start-ups stay
    // balanced even when two listeners overlap.
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage address{};
    int length = 0;
    if (family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in4;
    }
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(socket_, 4) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      // The port in the address is in network byte order.
      port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
  }
  ~LoopbackListener() {
    closesocket(socket_);
    WSACleanup();
  }
  unsigned short port() const { return port_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  unsigned short port_ = 0;
};

TEST(TcpListenerTableTest, FindsThisProcessesListenersWithTheirAddress) {
  const unsigned char v4Loopback[4] = {127, 0, 0, 1};
  unsigned char v6Loopback[16] = {};
  v6Loopback[15] = 1;
  // Each family gets its own listener, so the table must report the IPv4 and the IPv6 row with the
  // right flag and address.
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    LoopbackListener listener(family);
    ASSERT_NE(listener.port(), 0);
    const std::vector<TcpListenerRow> rows = TcpListenersOnPort(listener.port());
    // The port was just handed out by the system, so exactly one row should exist for it.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ipv6, family == AF_INET6);
    // Only the first 4 bytes are compared for IPv4 and all 16 for IPv6.
    EXPECT_EQ(std::memcmp(rows[0].address.data(), family == AF_INET ? v4Loopback : v6Loopback, family == AF_INET ? 4 : 16), 0);
    // When the table does not name owners, the row's processId must be 0.
    EXPECT_EQ(rows[0].processId, TableNamesOwners() ? GetCurrentProcessId() : 0);
  }
  // A port where nothing listens.
  unsigned short freePort = 0;
  {
    // The listener closes at the end of this block, so freePort had a listener a moment ago and
    // none afterwards.
    LoopbackListener gone(AF_INET);
    freePort = gone.port();
  }
  EXPECT_TRUE(TcpListenersOnPort(freePort).empty());
}

TEST(TcpListenerTableTest, TellsTheAccountOfAProcess) {
  // The test process itself must count as the current user's.
  EXPECT_EQ(AccountOfProcess(GetCurrentProcessId()), ProcessAccount::currentUser);
  // A child of this user's.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // The command must sit in a writable array, because CreateProcessW may modify its command line;
  // ping -n 3 keeps cmd running long enough for its process id to be looked up.
  wchar_t command[] = L"cmd.exe /c ping -n 3 127.0.0.1 >nul";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child));
  EXPECT_EQ(AccountOfProcess(child.dwProcessId), ProcessAccount::currentUser);
  // Ends the child at once instead of waiting for ping to finish.
  TerminateProcess(child.hProcess, 0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  // No such process: nobody to trust.
  EXPECT_EQ(AccountOfProcess(0xFFFFFFF0), ProcessAccount::other);
}

}  // namespace
}  // namespace orlimo::win
