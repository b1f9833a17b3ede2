/*
 * Starts a program as a detached daemon with posix_spawn: stdin reads /dev/null, stdout and stderr
 * append to a log file, every other descriptor is closed, and it runs in "/" in a new session with
 * a fixed environment and default signal handling. SpawnSetup ties the spawn objects and both
 * descriptors to the scope, so the throwing paths release them too.
 */
#include "install/daemon_launch.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "state/private_files.h"

namespace daemon_launch {

namespace {

// Releases the spawn descriptions and the descriptors when the scope ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  int logFd = -1;
  int nullFd = -1;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (logFd >= 0) ::close(logFd);
    if (nullFd >= 0) ::close(nullFd);
  }
};

// Without a passwd entry for the effective user, HOME becomes "/".
QString homeFolder() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QStringLiteral("/");
}

}  // namespace

// Nothing of the caller's environment is passed on, only these three variables.
QStringList environment() {
  return {QStringLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
          QStringLiteral("HOME=") + homeFolder(), QStringLiteral("LANG=C.UTF-8")};
}

pid_t start(const QString& program, const QStringList& arguments, const QString& logPath) {
  SpawnSetup setup;
  setup.logFd = private_files::openForAppend(logPath);
  setup.nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (setup.nullFd < 0) throw std::runtime_error(std::string("cannot open /dev/null: ") + std::strerror(errno));
  posix_spawn_file_actions_adddup2(&setup.actions, setup.nullFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, setup.logFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, setup.logFd, STDERR_FILENO);
  // Closes everything above stderr in the child, including the original log and null descriptors
  // after their duplication.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&setup.actions, "/");
  // No signal blocked or ignored by the installer (its caller's SIGPIPE, say) is passed on.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  // Every signal gets its default action in the child, whatever the caller ignored.
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // SETSID puts the child in a session of its own, away from the caller's controlling terminal.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<QByteArray> texts{QFile::encodeName(program)};
  for (const QString& argument : arguments) texts.push_back(argument.toLocal8Bit());
  std::vector<QByteArray> variables;
  for (const QString& variable : environment()) variables.push_back(variable.toUtf8());
  // The pointers point into the arrays of texts and variables, which must stay alive and unchanged
  // until posix_spawn returns; the list ends with the null entry exec needs.
  const auto pointers = [](std::vector<QByteArray>& list) {
    std::vector<char*> out;
    for (QByteArray& text : list) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  };
  std::vector<char*> argv = pointers(texts);
  std::vector<char*> envp = pointers(variables);
  pid_t pid = 0;
  // The program path is used as given, with no PATH search; a failure comes back as the return
  // code, not in errno.
  const int failed = ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (failed != 0) throw std::runtime_error("cannot start " + program.toStdString() + ": " + std::strerror(failed));
  return pid;
}

}  // namespace daemon_launch
