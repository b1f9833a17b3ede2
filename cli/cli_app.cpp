/*
 * Parses orlimoctl's command line in two stages. Options before the first word that does not start
 * with a dash go into GlobalOptions, and that word selects a Command from allCommands(), whose
 * argument count must fit its bounds. Only then are the settings store, launcher and process
 * runner built and handed to the command in a CliContext. Wrong usage prints a hint and exits with
 * 2, and any other exception prints one line and exits with 1. Help is answered before any command
 * is looked up.
 */
#include "cli_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <algorithm>

#include "commands.h"
#include "console.h"
#include "platform/json_file_settings_store.h"
#include "platform/factory.h"
#include "platform/process_runner.h"
#include "services/config_service.h"
#include "services/desktop_vpn_service.h"
#include "text/printable.h"

namespace {

QString usageText() {
  QString text = QStringLiteral(
      "Usage: orlimoctl [OPTIONS] COMMAND [ARGS]\n"
      "\n"
      "Works on the settings of Orlimo Doduz (the same store the app uses).\n"
      "\n"
      "Options:\n"
      "  --settings-dir DIR   use the settings store in DIR instead of the user's own\n"
      "  --service-url URL    talk to the background service at URL (loopback only)\n"
      "  -v, --verbose        show diagnostic lines on standard error\n"
      "  -h, --help           show this help\n"
      "\n"
      "Commands:\n");
  for (const Command& command : allCommands()) {
    // A command with an empty usage, such as show, gives "show " here, which trimming reduces to
    // "show".
    const QString head = (command.name + ' ' + command.usage).trimmed();
    // A long head gets its summary on the next line, aligned with the others.
    const QString gap = head.size() < 20 ? QString(20 - head.size(), ' ') : QStringLiteral("\n") + QString(22, ' ');
    // A head of 12 characters gets 8 spaces, so every summary starts at column 22 (a 2-space
    // indent plus 20). A head of 20 or more characters breaks the line and indents 22 spaces to
    // reach the same column.
    text += QStringLiteral("  ") + head + gap + command.summary + '\n';
  }
  return text;
}

// The value of --service-url (at args[i], or after "=" in it): only an address on this machine,
// since every request carries the pairing secret.
QString parseServiceUrl(const QStringList& args, qsizetype& i) {
  const QString prefix = QStringLiteral("--service-url=");
  QString value;
  if (args[i].startsWith(prefix)) {
    value = args[i].mid(prefix.size());
  } else {
    // Advancing i moves past the option word, so the caller's loop resumes after the value;
    // reaching the end means the value is missing.
    if (++i == args.size()) throw UsageError("--service-url needs an address");
    value = args[i];
  }
  try {
    // The invalid_argument from the loopback check becomes a UsageError, so a bad address exits
    // with 2 rather than 1.
    return DesktopVpnService::checkedLoopbackUrl(value);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--service-url: ") + e.what());
  }
}

// Reads the options before the command; gives the index of the command word.
qsizetype parseGlobalOptions(const QStringList& args, GlobalOptions& options) {
  qsizetype i = 0;
  // Parsing stops at the first argument without a leading dash, so anything after the command word
  // reaches the command as its own arguments.
  for (; i < args.size() && args[i].startsWith('-'); ++i) {
    const QString& arg = args[i];
    if (arg == QStringLiteral("-h") || arg == QStringLiteral("--help")) {
      options.help = true;
    } else if (arg == QStringLiteral("-v") || arg == QStringLiteral("--verbose")) {
      options.verbose = true;
    } else if (arg == QStringLiteral("--settings-dir")) {
      if (++i == args.size()) throw UsageError("--settings-dir needs a folder");
      options.settingsDir = args[i];
    } else if (arg.startsWith(QStringLiteral("--settings-dir="))) {
      // section('=', 1) keeps everything after the first '=', so "--settings-dir=" yields an empty
      // string, which the check below rejects.
      options.settingsDir = arg.section('=', 1);
    } else if (arg == QStringLiteral("--service-url") || arg.startsWith(QStringLiteral("--service-url="))) {
      options.serviceUrl = parseServiceUrl(args, i);
    } else {
      throw UsageError(QStringLiteral("unknown option %1").arg(arg).toStdString());
    }
    // This check runs after every option, so an empty folder is rejected whichever form supplied
    // it.
    if (options.settingsDir.isEmpty()) throw UsageError("--settings-dir needs a folder");
  }
  return i;
}

// The windowed program, which the start-up entry runs, lives beside this one.
QString appProgramPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orlimo-doduz"));
}

}  // namespace

int runCli(const QStringList& arguments) {
  QTextStream out(stdout);
  QTextStream err(stderr);
  try {
    GlobalOptions options;
    // The default is set before parsing, so a --settings-dir option replaces it.
    options.settingsDir = JsonFileSettingsStore::defaultDirectory();
    const qsizetype at = parseGlobalOptions(arguments, options);
    // Results go to standard output; the services' diagnostic lines never mix with them, and
    // show on standard error only when asked for.
    console::setOutput(options.verbose ? stderr : nullptr);
    if (options.help) {
      out << usageText();
      return 0;
    }
    // When only options are given and none is --help, the index equals the argument count.
    if (at == arguments.size()) throw UsageError("no command given");
    const auto& commands = allCommands();
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const Command& c) { return c.name == arguments[at]; });
    if (command == commands.end()) throw UsageError(QStringLiteral("unknown command %1").arg(arguments[at]).toStdString());
    // at + 1 skips the command word itself.
    const QStringList commandArgs = arguments.mid(at + 1);
    if (commandArgs.size() < command->minArgs || commandArgs.size() > command->maxArgs) {
      throw UsageError(QStringLiteral("usage: orlimoctl %1 %2").arg(command->name, command->usage).trimmed().toStdString());
    }

    JsonFileSettingsStore store(options.settingsDir);
    const std::unique_ptr<LaunchAtStartup> launcher = platform::createLaunchAtStartup();
    const std::unique_ptr<ProcessRunner> runner = platform::createProcessRunner();
    // This runs before every command, with the path of the windowed program that sits beside this
    // one.
    ConfigService::initializeLaunchAtStartup(*launcher, appProgramPath());
    CliContext context{options, store, *launcher, *runner, commandArgs, out};
    command->run(context);
    out.flush();
    return 0;
  } catch (const UsageError& e) {
    err << "orlimoctl: " << e.what() << "\n" << "Try 'orlimoctl --help'." << Qt::endl;
    return 2;
  } catch (const std::exception& e) {
    // Results already written are flushed first, so they appear before the error line when both
    // streams share a terminal.
    out.flush();
    // simplified() turns line breaks and runs of whitespace into single spaces before
    // printableLine, so the message stays on one line.
    err << "orlimoctl: " << text::printableLine(QString::fromUtf8(e.what()).simplified()) << Qt::endl;
    return 1;
  }
}
