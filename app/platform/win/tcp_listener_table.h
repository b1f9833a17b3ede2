#pragma once

#include <windows.h>

#include <array>
#include <vector>

namespace orlimo::win {

// One listening TCP socket of the system's table (GetExtendedTcpTable), with the process that
// owns it.
struct TcpListenerRow {
  bool ipv6 = false;
  std::array<unsigned char, 16> address{};  // network order; an IPv4 address fills the first 4 bytes
  DWORD processId = 0;
};

// The listening TCP sockets on `port`, IPv4 and IPv6. Throws Win32Error when a table cannot be
// read.
std::vector<TcpListenerRow> TcpListenersOnPort(unsigned short port);

// Whether the table names the process of each listener. Windows always does; wine keeps its
// sockets in its server process and gives every row the process 0.
bool TableNamesOwners();

// The account that a process runs as.
enum class ProcessAccount {
  localSystem,  // the account of the machine's services
  currentUser,  // the account this process runs as
  other,        // anyone else, and a process that cannot be asked (gone, or protected)
};

// Taken from the process's token; a process that this one may not open (a service's, for a
// user without administrator rights) is asked through the terminal services' process list,
// which names the account of every process.
ProcessAccount AccountOfProcess(DWORD processId);

}  // namespace orlimo::win
