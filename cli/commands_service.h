#pragma once

#include <vector>

#include "commands.h"

// The commands that talk to the background service: status, logs, tunnels, auto-connect,
// service-check, repair.
std::vector<Command> serviceCommands();
