/*
 * Parses the service program's arguments and runs one command. version prints the version; install
 * and update read a secret from standard input and hand it to Installer; uninstall calls
 * Installer; run starts a ServiceDaemon in the foreground. run turns SIGTERM and SIGINT into a
 * byte on a socket pair that a QSocketNotifier reads, so shutdown happens inside the event loop.
 * It writes the process id to the state directory and removes that file on exit if it still holds
 * this process's id. Argument errors become exit code 2 with the usage text.
 */
#include "command_line.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "install/install_layout.h"
#include "install/installer.h"
#include "service_daemon.h"
#include "service_version.h"
#include "state/private_files.h"

namespace {

constexpr int kUsageError = 2;

const char* const kUsage =
    "usage: tessarine version\n"
    "       tessarine install --secret-stdin     (the secret: one line on standard input)\n"
    "       tessarine update --secret-stdin\n"
    "       tessarine uninstall\n"
    "       tessarine run [--state-dir DIR] [--port PORT] [--nebula PROGRAM]\n";

// The value after an option, or none when the option is absent. Throws on a missing value.
std::optional<QString> optionValue(QStringList& arguments, const QString& name) {
  // The option and its value are removed, so runService can reject anything left over as unknown.
  const qsizetype at = arguments.indexOf(name);
  if (at < 0) return std::nullopt;
  // For example, "--port" as the last argument throws "--port needs a value".
  if (at + 1 >= arguments.size()) throw std::invalid_argument((name + " needs a value").toStdString());
  const QString value = arguments.at(at + 1);
  arguments.remove(at, 2);
  return value;
}

// The secret of install and update: the first line of standard input (up to its end when it has
// no line break), never an argument, which every user of the machine could read.
QByteArray secretFromStandardInput() {
  constexpr size_t kMaxBytes = 4096;  // far above the longest secret the service takes
  // Typed at a terminal: asked for, and not shown.
  termios shown{};
  // Echo is turned off only on a terminal whose settings can be read; a pipe is read as it is.
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &shown) == 0;
  if (terminal) {
    termios hidden = shown;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    [[maybe_unused]] const auto asked = ::write(STDERR_FILENO, "Secret: ", 8);
  }
  QByteArray line;
  char byte = 0;
  // Reads one byte at a time so nothing past the first line is consumed. It stops at 4096 bytes, a
  // newline, end of input or a read error.
  while (line.size() < static_cast<qsizetype>(kMaxBytes)) {
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    // A read interrupted by a signal is retried instead of cutting the secret short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == '\n') break;
    line.append(byte);
  }
  // Echo is restored and a newline is written, since the typed newline was not shown.
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shown);
    [[maybe_unused]] const auto ended = ::write(STDERR_FILENO, "\n", 1);
  }
  // A CRLF line ending leaves a '\r', which is dropped.
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

// SIGTERM and SIGINT end the service through its event loop (a handler may only write a byte).
int signalPipe[2] = {-1, -1};

// Only writes one byte, as the handler does no other work; the result is ignored.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

int runService(QStringList arguments, const InstallLayout& layout, QTextStream& err) {
  DaemonSettings settings;
  // Each option is taken out in turn; --state-dir defaults to the layout's directory.
  settings.stateDirectory = optionValue(arguments, QStringLiteral("--state-dir")).value_or(layout.stateDirectory);
  settings.port = layout.port;
  if (const auto port = optionValue(arguments, QStringLiteral("--port"))) {
    bool ok = false;
    const uint value = port->toUInt(&ok);
    // toUInt rejects negative numbers and text; 70000 passes toUInt but fails the 65535 bound.
    if (!ok || value > 65535) throw std::invalid_argument("--port needs a port number");
    settings.port = static_cast<quint16>(value);
  }
  if (const auto nebula = optionValue(arguments, QStringLiteral("--nebula"))) settings.nebulaProgram = *nebula;
  if (!arguments.isEmpty()) throw std::invalid_argument("unknown argument: " + arguments.first().toStdString());

  // The socket pair is created close-on-exec, so child processes do not inherit the signal ends.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
    err << "cannot set up signal handling" << Qt::endl;
    return 1;
  }
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  // SIGPIPE is ignored, so a write to a closed peer returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  ServiceDaemon daemon(settings);
  QString error;
  // A failed start exits with 1 before any pid file is written.
  if (!daemon.start(&error)) {
    ServiceDaemon::note(QStringLiteral("cannot start: ") + error);
    return 1;
  }
  const QString pidPath = QStringLiteral("%1/service.pid").arg(settings.stateDirectory);
  private_files::write(pidPath, QByteArray::number(QCoreApplication::applicationPid()) + '\n');

  bool stopping = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, &daemon, [&] {
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
    // Further signals during shutdown are drained from the socket but otherwise ignored.
    if (stopping) return;
    stopping = true;
    ServiceDaemon::note(QStringLiteral("stopping"));
    // An immediately invoked coroutine: shutdown may suspend, and a std::exception it throws still
    // ends in quit.
    [](ServiceDaemon& service) -> QCoro::Task<void> {
      try {
        co_await service.shutdown();
      } catch (const std::exception&) {
      }
      QCoreApplication::quit();
    }(daemon);
  });
  const int code = QCoreApplication::exec();
  // Only our own record goes: an install may already have started the next service.
  const std::optional<QByteArray> recorded = private_files::read(pidPath);
  // For example, a pid file holding "4242\n" is removed only by the process whose id is 4242.
  if (recorded && recorded->trimmed().toLongLong() == QCoreApplication::applicationPid()) QFile::remove(pidPath);
  return code;
}

}  // namespace

int runCommandLine(const QStringList& allArguments) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  // Element 0 is the program itself.
  QStringList arguments = allArguments.mid(1);
  if (arguments.isEmpty()) {
    err << kUsage;
    return kUsageError;
  }
  const QString command = arguments.takeFirst();
  try {
    // version with extra arguments falls through to the usage text and exit code 2.
    if (command == QStringLiteral("version") && arguments.isEmpty()) {
      out << kServiceVersion << Qt::endl;
      return 0;
    }
    // The layout is read only after version, for the commands that use it.
    const InstallLayout layout = InstallLayout::fromEnvironment();
    if (command == QStringLiteral("run")) return runService(arguments, layout, err);
    if (command == QStringLiteral("uninstall") && arguments.isEmpty()) {
      return Installer(layout, QCoreApplication::applicationFilePath(), out, err).uninstall();
    }
    if (command == QStringLiteral("install") || command == QStringLiteral("update")) {
      // --secret is refused by name before the general shape check, so the message explains why.
      if (arguments.contains(QStringLiteral("--secret"))) {
        throw std::invalid_argument("--secret is not taken: the arguments of a process are visible to every user. "
                                    "Give the secret on standard input with --secret-stdin");
      }
      // Exactly one argument, --secret-stdin, is accepted.
      if (arguments != QStringList{QStringLiteral("--secret-stdin")}) {
        throw std::invalid_argument(command.toStdString() + " needs --secret-stdin and nothing else");
      }
      const QByteArray secret = secretFromStandardInput();
      // An empty first line or empty input is refused rather than installing without a secret.
      if (secret.isEmpty()) throw std::invalid_argument(command.toStdString() + " found no secret on standard input");
      return Installer(layout, QCoreApplication::applicationFilePath(), out, err).install(secret);
    }
  } catch (const std::invalid_argument& error) {
    // Only std::invalid_argument becomes a usage error; other exceptions propagate out of this
    // function.
    err << error.what() << '\n' << kUsage;
    return kUsageError;
  }
  // Reached for unknown commands and for wrong argument shapes, such as uninstall with arguments.
  err << kUsage;
  return kUsageError;
}
