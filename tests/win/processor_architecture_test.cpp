#include "platform/win/processor_architecture.h"

#include <gtest/gtest.h>

namespace orlimo::win {
namespace {

struct ArchitectureCase {
  const char* name;
  std::optional<USHORT> wow64NativeMachine;
  WORD nativeSystemArchitecture;
  const char* expected;
};

class ProcessorArchitectureTest : public ::testing::TestWithParam<ArchitectureCase> {};

TEST_P(ProcessorArchitectureTest, NamesTheSystemsOwnProcessor) {
  EXPECT_EQ(NativeProcessorArchitecture(GetParam().wow64NativeMachine, GetParam().nativeSystemArchitecture),
            GetParam().expected);
}

// IMAGE_FILE_MACHINE_*: AMD64 0x8664, ARM64 0xAA64, I386 0x014c, ARMNT 0x01c4.
// PROCESSOR_ARCHITECTURE_*: AMD64 9, ARM64 12, INTEL 0, ARM 5, IA64 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorArchitectureTest,
    ::testing::Values(ArchitectureCase{"x64_native", 0x8664, 9, "x64"},
                      ArchitectureCase{"arm64_native", 0xAA64, 12, "arm64"},
                      // An x64 build emulated on arm64: GetNativeSystemInfo says AMD64, the machine is ARM64.
                      ArchitectureCase{"x64_emulated_on_arm64", 0xAA64, 9, "arm64"},
                      ArchitectureCase{"x86_build_on_x64", 0x8664, 0, "x64"},
                      ArchitectureCase{"x86_system", 0x014c, 0, "x86"},
                      ArchitectureCase{"arm32_system", 0x01c4, 5, "arm"},
                      // Windows 10 before 1709 has no IsWow64Process2.
                      ArchitectureCase{"old_windows_x64", std::nullopt, 9, "x64"},
                      ArchitectureCase{"old_windows_arm64", std::nullopt, 12, "arm64"},
                      ArchitectureCase{"old_windows_ia64", std::nullopt, 6, "ia64"},
                      ArchitectureCase{"unknown_machine_falls_back", 0x1234, 12, "arm64"},
                      ArchitectureCase{"nothing_known", std::nullopt, 0xFFFF, "unknown"}),
    [](const ::testing::TestParamInfo<ArchitectureCase>& info) { return std::string(info.param.name); });

TEST(ProcessorArchitectureSystemTest, RunningSystemIsOneThatRunsThisX64Build) {
  // Built for x64: runs on x64 (wine on amd64 Linux, Windows x64) or emulated on Windows arm64.
  const std::string name = NativeProcessorArchitecture();
  EXPECT_TRUE(name == "x64" || name == "arm64") << name;
}

}  // namespace
}  // namespace orlimo::win
