#include "process/child_privileges.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/capability.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The highest capability number any kernel may know; dropping one it does not know fails with
// EINVAL, which is fine.
constexpr int kHighestCapability = 63;

// Raw system calls throughout: under vfork the child shares the service's memory, and the C
// library's set*id wrappers would act on the service's threads as well.
const char* becomeUser(const ChildPrivileges::User& user, int kept) noexcept {
  for (int capability = 0; capability <= kHighestCapability; ++capability) {
    if (capability == kept) continue;
    if (::syscall(SYS_prctl, PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL) return "drop capabilities";
  }
  if (::syscall(SYS_prctl, PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return "keep capabilities across the change of user";
  const gid_t groups[1] = {user.gid};
  if (::syscall(SYS_setgroups, 1, groups) != 0) return "set its groups";
  if (::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0) return "change its group";
  if (::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0) return "change its user";
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  const __u32 bit = 1u << (kept % 32);
  data[kept / 32] = {bit, bit, bit};  // effective, permitted, inheritable
  if (::syscall(SYS_capset, &header, data) != 0) return "keep its capability";
  if (::syscall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, kept, 0, 0) != 0) return "pass its capability on";
  return nullptr;
}

void writeAll(const char* text) noexcept {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

ChildPrivileges::User ChildPrivileges::firstKnownUser(const QStringList& names) {
  for (const QString& name : names) {
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (::getpwnam_r(name.toUtf8().constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
      if (found->pw_uid == 0) continue;  // not what "unprivileged" means
      return {name, found->pw_uid, found->pw_gid};
    }
  }
  throw std::runtime_error("none of the users " + names.join(QStringLiteral(", ")).toStdString() + " exists");
}

const char* ChildPrivileges::apply() const noexcept {
  if (addressSpace > 0) {
    const rlimit limit{addressSpace, addressSpace};
    if (::syscall(SYS_prlimit64, 0, RLIMIT_AS, &limit, nullptr) != 0) return "limit its address space";
  }
  if (user) {
    if (const char* failed = becomeUser(*user, keptCapability)) return failed;
  }
  if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "give up gaining privileges";
  // Set after the change of user, which clears it; a service that ended just before is caught
  // by the parent check.
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return "end with the service";
  if (parent != 0 && ::getppid() != parent) {
    errno = ESRCH;
    return "end with the service";
  }
  return nullptr;
}

void ChildPrivileges::reportFailure(const char* program, const char* step, int error) noexcept {
  // A decimal errno without the C library's formatting (not safe here).
  char number[12];
  int at = sizeof(number) - 1;
  number[at] = '\0';
  unsigned value = error < 0 ? 0u : static_cast<unsigned>(error);
  do {
    number[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > 0);
  writeAll("tessarine: cannot run ");
  writeAll(program);
  writeAll(": could not ");
  writeAll(step);
  writeAll(" (errno ");
  writeAll(number + at);
  writeAll(")\n");
}
