#pragma once

#include <QString>

// Puts the running program in place as the installed one. The bytes come from the running image
// (/proc/self/exe), not from its path, which someone may have pointed elsewhere since it started.
namespace program_copy {

// Whether the file at target is the running program itself.
bool isRunningProgram(const QString& target);

// Copies the running program beside target and renames it over target (a running old copy keeps
// its file until it ends), mode 0755. Throws std::runtime_error.
void copyRunningProgram(const QString& target);

}  // namespace program_copy
