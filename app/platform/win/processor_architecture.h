#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace orlimo::win {

// Windows' name of the processor that the system itself runs on: "x64", "arm64", "x86", "arm",
// "ia64", or "unknown". This is the platform description from which the app picks the service
// binary (x64 -> tessarine-windows-amd64.exe, arm64 -> -arm64.exe, anything else unsupported).
//
// The machine is taken from IsWow64Process2 (`wow64NativeMachine`, an IMAGE_FILE_MACHINE_* value),
// which sees through emulation: an x64 build running emulated on arm64 still gets "arm64".
// Systems without it (Windows 10 before 1709), or a machine value it does not know, fall back to
// GetNativeSystemInfo's processor architecture (a PROCESSOR_ARCHITECTURE_* value).
std::string NativeProcessorArchitecture(std::optional<USHORT> wow64NativeMachine, WORD nativeSystemArchitecture);

// The same for the running system.
std::string NativeProcessorArchitecture();

}  // namespace orlimo::win
