#pragma once

#include <functional>

namespace orlimo::win {

// Connects the program's standard output and error to a console: the parent's console when it has
// one (started from a command prompt); otherwise, while a debugger is attached, a new console
// (OpenDebugConsole). With neither, output stays unconnected and the start goes on.
// `rebindStreams` runs after a new console was opened, for libraries that cache their streams.
void AttachConsoleForDiagnostics(const std::function<void()>& rebindStreams = {});

// Opens a new console and reopens standard output and error on it (CONOUT$; where that fails,
// descriptor 1 or 2 is made a duplicate of standard output's descriptor), then re-synchronises the
// C++ streams with them.
void OpenDebugConsole();

}  // namespace orlimo::win
