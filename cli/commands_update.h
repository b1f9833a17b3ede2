#pragma once

#include <vector>

#include "commands.h"

// The commands of the update check: version, check-update, update-server.
std::vector<Command> updateCommands();
