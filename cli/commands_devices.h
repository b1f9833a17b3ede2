#pragma once

#include <vector>

#include "commands.h"

// The commands of the mesh directory: devices.
std::vector<Command> deviceCommands();
