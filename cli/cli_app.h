#pragma once

#include <QStringList>

// Runs orlimoctl with its arguments (without the program name) and gives the exit code:
// 0 on success, 1 when the command failed, 2 on wrong usage.
int runCli(const QStringList& arguments);
