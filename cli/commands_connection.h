#pragma once

#include <vector>

#include "commands.h"

// connect and disconnect: the app's own flows, run without a window.
std::vector<Command> connectionCommands();
