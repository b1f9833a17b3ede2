#pragma once

#include <string>
#include <vector>

namespace orlimo::win {

// The current user's start-up entry of Windows for one program: the value `appName` under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holding the quoted program path and its
// arguments, and the value of the same name under ...\Explorer\StartupApproved\Run that marks it as
// enabled (12 bytes: 2, then zeros), as Task Manager's start-up list reads it.
// Every operation throws Win32Error (with the system's message) when the registry refuses.
class StartupRegistryEntry {
 public:
  StartupRegistryEntry(std::wstring appName, std::wstring programPath, std::vector<std::wstring> arguments);

  // The command that Windows runs at logon: "program path" then the arguments, each after one space
  // (quoted when needed): "C:\...\orlimo_cloud.exe" --hidden.
  std::wstring Command() const;

  void Enable() const;
  // Deletes both values where they exist.
  void Disable() const;
  // Whether the Run value holds this command and the entry is not switched off in StartupApproved.
  bool IsEnabled() const;

 private:
  std::wstring appName_;
  std::wstring programPath_;
  std::vector<std::wstring> arguments_;
};

}  // namespace orlimo::win
