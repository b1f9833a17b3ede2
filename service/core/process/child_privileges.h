#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>

// What a child program may do, set up in the child between fork and exec. Run by the service as
// root, it becomes an ordinary user that keeps one capability (ambient, so that it survives the
// exec of a program without file capabilities) and can never gain more: the bounding set holds
// only that capability and no_new_privs is set. Its address space is limited, and it ends with
// the service.
struct ChildPrivileges {
  struct User {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
  };

  // The first of the users that the system knows. Throws std::runtime_error when none exists.
  static User firstKnownUser(const QStringList& names);

  // None: the child keeps the service's user (the service does not run as root).
  std::optional<User> user;
  // The capability the child keeps when it changes user (a CAP_* number).
  int keptCapability = 0;
  // The largest address space, in bytes; 0: no limit.
  rlim_t addressSpace = 0;
  // The service: the child ends when it does.
  pid_t parent = 0;

  // In the child, between fork and exec (system calls only, no memory is allocated or changed).
  // nullptr on success, else the step that failed (errno tells why).
  const char* apply() const noexcept;

  // In the child: writes why it cannot go on to standard error, for the parent's log.
  static void reportFailure(const char* program, const char* step, int error) noexcept;
};
