#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "cli_context.h"

struct Command {
  QString name;
  QString usage;    // the arguments, as shown in the help text
  QString summary;  // one line
  int minArgs;
  int maxArgs;
  std::function<void(CliContext&)> run;
};

// Every command of orlimoctl, in the order the help text lists them.
const std::vector<Command>& allCommands();
