/*
 * Tells which TCP listeners sit on a port and who runs them. TcpListenersOnPort reads the IPv4 and
 * then the IPv6 owner-PID listener table and keeps the rows whose local port matches.
 * AccountOfProcess classifies a process as LocalSystem, this process's user or other, first
 * through the process's own token and otherwise through the terminal services' process list.
 * TableNamesOwners lets the caller know whether the process IDs in the rows mean anything, by
 * probing ntdll for a wine export.
 */
#include "platform/win/tcp_listener_table.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <wtsapi32.h>

#include <cstring>
#include <memory>
#include <optional>

#include "platform/win/win32_error.h"

namespace orlimo::win {
namespace {

// One of the system's TCP tables of listeners with their processes. The table may grow between
// asking for its size and reading it: asked again then.
std::vector<unsigned char> ListenerTable(ULONG family) {
  // Starting size; it grows whenever GetExtendedTcpTable reports more is needed.
  std::vector<unsigned char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD result = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) throw Win32Error("GetExtendedTcpTable", result);
    // size now holds the bytes needed, and the extra 4096 bytes leave headroom for rows added
    // before the next call.
    buffer.resize(size + 4096);
  }
  // Eight refusals in a row end in an error instead of looping on.
  throw Win32Error("GetExtendedTcpTable", ERROR_INSUFFICIENT_BUFFER);
}

// The port of a table row: network order in the low 16 bits.
unsigned short RowPort(DWORD value) {
  // Port 8080 (0x1F90) lies as 0x901F in the low word on a little-endian machine, and ntohs gives
  // 0x1F90 back.
  return ntohs(static_cast<u_short>(value & 0xFFFF));
}

struct HandleCloser {
  // unique_ptr calls this only for non-null handles, so a failed OpenProcess is never closed.
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user of a token; empty when it cannot be read.
std::vector<unsigned char> TokenUserOf(HANDLE token) {
  DWORD size = 0;
  // This first call only asks for the size; it fails and puts the needed byte count into size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  // A size of 0 means the first call failed without reporting one, so nothing is read.
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID SidOf(std::vector<unsigned char>& tokenUser) {
  // tokenUser must be non-empty, as TokenUserOf returns it. The SID points into that buffer, so
  // the buffer must outlive every use of the SID.
  return reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

ProcessAccount AccountOfSid(PSID sid) {
  // LocalSystem is tested before the own user, so when this process itself runs as LocalSystem its
  // peers still count as localSystem.
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return ProcessAccount::localSystem;
  HANDLE ownToken = nullptr;
  // If this process's own token cannot be read, no SID can match it, so the result is other.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ownToken)) return ProcessAccount::other;
  const UniqueHandle ownTokenHandle(ownToken);
  std::vector<unsigned char> own = TokenUserOf(ownToken);
  return !own.empty() && EqualSid(sid, SidOf(own)) ? ProcessAccount::currentUser : ProcessAccount::other;
}

// From the process's own token, when this process may open it.
std::optional<ProcessAccount> AccountFromToken(DWORD processId) {
  // Only limited query access is asked for; a service's process may still refuse it to a user
  // without administrator rights.
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return std::nullopt;
  HANDLE token = nullptr;
  // Every early return gives nullopt, which sends AccountOfProcess on to the process list.
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
  const UniqueHandle tokenHandle(token);
  std::vector<unsigned char> user = TokenUserOf(token);
  if (user.empty()) return std::nullopt;
  return AccountOfSid(SidOf(user));
}

// From the terminal services' list of processes, which names the account of each.
std::optional<ProcessAccount> AccountFromProcessList(DWORD processId) {
  WTS_PROCESS_INFOW* processes = nullptr;
  DWORD count = 0;
  // Reserved 0 and version 1, as this call requires.
  if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count)) return std::nullopt;
  std::optional<ProcessAccount> account;
  for (DWORD i = 0; i < count; ++i) {
    // A process that has exited since the table was read is simply absent, and the result stays
    // nullopt.
    if (processes[i].ProcessId == processId && processes[i].pUserSid && IsValidSid(processes[i].pUserSid)) {
      account = AccountOfSid(processes[i].pUserSid);
      break;
    }
  }
  // Freed only after the search, since the SID handed to AccountOfSid points into this list.
  WTSFreeMemory(processes);
  return account;
}

}  // namespace

std::vector<TcpListenerRow> TcpListenersOnPort(unsigned short port) {
  std::vector<TcpListenerRow> rows;
  std::vector<unsigned char> v4 = ListenerTable(AF_INET);
  // The buffer holds a count followed by that many rows, read in place.
  const auto* table4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
  for (DWORD i = 0; i < table4->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table4->table[i];
    if (RowPort(row.dwLocalPort) != port) continue;
    TcpListenerRow listener;
    // dwLocalAddr is already in network order, so its four bytes are copied as they lie.
    std::memcpy(listener.address.data(), &row.dwLocalAddr, 4);
    listener.processId = row.dwOwningPid;
    rows.push_back(listener);
  }
  std::vector<unsigned char> v6 = ListenerTable(AF_INET6);
  const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
  for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table6->table[i];
    if (RowPort(row.dwLocalPort) != port) continue;
    TcpListenerRow listener;
    listener.ipv6 = true;
    std::memcpy(listener.address.data(), row.ucLocalAddr, 16);
    listener.processId = row.dwOwningPid;
    rows.push_back(listener);
  }
  return rows;
}

bool TableNamesOwners() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // True when ntdll is missing or lacks wine_get_version; only that export marks wine.
  return !ntdll || !GetProcAddress(ntdll, "wine_get_version");
}

ProcessAccount AccountOfProcess(DWORD processId) {
  // The own process needs no lookup.
  if (processId == GetCurrentProcessId()) return ProcessAccount::currentUser;
  if (const std::optional<ProcessAccount> account = AccountFromToken(processId)) return *account;
  // When neither source can say, the process counts as other.
  return AccountFromProcessList(processId).value_or(ProcessAccount::other);
}

}  // namespace orlimo::win
