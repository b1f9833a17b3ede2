#pragma once

#include <QString>
#include <cstdio>
#include <string_view>

// Diagnostic lines on standard output, one line each, flushed at once so that they interleave
// correctly with a child's or a test's output.
namespace console {
void printLine(const QString& line);
void printLine(std::string_view line);

// Where the lines go: standard output unless an entry point chooses otherwise (the command-line
// companion keeps its standard output for results); nullptr drops them.
void setOutput(std::FILE* stream);
}  // namespace console
