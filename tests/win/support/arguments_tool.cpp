// Writes the arguments that the runner hands to the app (CollectArguments) to the file named by
// ORLIMO_ARGUMENTS_OUT, as UTF-8, each followed by a NUL byte.
#include <windows.h>

#include <cstdio>

#include "runner/win/command_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH];
  if (!GetEnvironmentVariableW(L"ORLIMO_ARGUMENTS_OUT", path, MAX_PATH)) return 2;
  FILE* out = _wfopen(path, L"wb");
  if (!out) return 3;
  for (const auto& argument : orlimo::win::CollectArguments()) std::fwrite(argument.c_str(), 1, argument.size() + 1, out);
  return std::fclose(out) == 0 ? 0 : 4;
}
