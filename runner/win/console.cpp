/*
 * Connects standard output and error to a console: the parent's console if it can be attached,
 * otherwise a newly allocated one while a debugger is present, with both streams reopened on it.
 */
#include "runner/win/console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace orlimo::win {
namespace {

void ReopenOnConsole(FILE* stream, int descriptor) {
  if (!_wfreopen(L"CONOUT$", L"w", stream)) _dup2(_fileno(stdout), descriptor);
}

}  // namespace

void AttachConsoleForDiagnostics(const std::function<void()>& rebindStreams) {
  // An attached parent console returns here, so rebindStreams runs only after a new console was
  // allocated.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!IsDebuggerPresent()) return;
  OpenDebugConsole();
  if (rebindStreams) rebindStreams();
}

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  ReopenOnConsole(stdout, 1);
  ReopenOnConsole(stderr, 2);
  std::ios::sync_with_stdio();
}

}  // namespace orlimo::win
