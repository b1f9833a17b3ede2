#pragma once

#include <vector>

#include "commands.h"

// The commands of the connect pipeline: process, probe.
std::vector<Command> pipelineCommands();
