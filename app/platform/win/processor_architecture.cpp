/*
 * Names the machine's native processor architecture as a short text such as "x64" or "arm64". The
 * overload that takes parameters prefers the native machine reported by IsWow64Process2 and falls
 * back to the architecture from GetNativeSystemInfo. The overload without parameters gathers both
 * values from the system and hands them over, so the choice itself can also be called with any
 * pair of values.
 */
#include "platform/win/processor_architecture.h"

namespace orlimo::win {
namespace {

// Values from winnt.h, spelled out: older SDKs lack the ARM64 ones.
constexpr USHORT kMachineI386 = 0x014c;
constexpr USHORT kMachineArmNt = 0x01c4;
constexpr USHORT kMachineIa64 = 0x0200;
constexpr USHORT kMachineAmd64 = 0x8664;
constexpr USHORT kMachineArm64 = 0xAA64;

constexpr WORD kArchitectureIntel = 0;
constexpr WORD kArchitectureArm = 5;
constexpr WORD kArchitectureIa64 = 6;
constexpr WORD kArchitectureAmd64 = 9;
constexpr WORD kArchitectureArm64 = 12;

// An unknown machine value gives nothing, so the caller falls back to the system architecture
// instead.
std::optional<std::string> NameOfMachine(USHORT machine) {
  switch (machine) {
    case kMachineAmd64: return "x64";
    case kMachineArm64: return "arm64";
    case kMachineI386: return "x86";
    case kMachineArmNt: return "arm";
    case kMachineIa64: return "ia64";
    default: return std::nullopt;
  }
}

std::string NameOfArchitecture(WORD architecture) {
  switch (architecture) {
    case kArchitectureAmd64: return "x64";
    case kArchitectureArm64: return "arm64";
    case kArchitectureIntel: return "x86";
    case kArchitectureArm: return "arm";
    case kArchitectureIa64: return "ia64";
    // Architecture values not listed here give "unknown".
    default: return "unknown";
  }
}

using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);

}  // namespace

std::string NativeProcessorArchitecture(std::optional<USHORT> wow64NativeMachine, WORD nativeSystemArchitecture) {
  if (wow64NativeMachine) {
    // For example, kMachineArm64 with kArchitectureAmd64 gives "arm64", while an empty or unknown
    // machine with kArchitectureAmd64 gives "x64".
    if (auto name = NameOfMachine(*wow64NativeMachine)) return *name;
  }
  return NameOfArchitecture(nativeSystemArchitecture);
}

std::string NativeProcessorArchitecture() {
  std::optional<USHORT> nativeMachine;
  // Looked up at run time: IsWow64Process2 exists from Windows 10 1709 on.
  if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    const auto isWow64Process2 =
        reinterpret_cast<IsWow64Process2Function>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")));
    USHORT processMachine = 0;
    USHORT machine = 0;
    // The function missing from kernel32 or a failed call both leave nativeMachine empty, and only
    // the system info is used then.
    if (isWow64Process2 && isWow64Process2(GetCurrentProcess(), &processMachine, &machine)) nativeMachine = machine;
  }
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return NativeProcessorArchitecture(nativeMachine, info.wProcessorArchitecture);
}

}  // namespace orlimo::win
