#pragma once

#include <memory>

class HostResolver;
class IcmpPingFactory;
class LaunchAtStartup;
class NatsClient;
class ProcessRunner;
class SingleInstance;

// The platform facilities of the operating system the program is built for, one factory function
// per facility. Entry points (the program, orlimoctl) call these; everything else receives the
// interfaces. The build compiles the system's own factory_<os>.cpp (factory_linux.cpp,
// factory_win.cpp) for the system-specific ones, and factory_portable.cpp for the rest. The
// desktop's own facilities (notifications) are in desktop/desktop_factory.h.
namespace platform {

// System-specific.
std::unique_ptr<LaunchAtStartup> createLaunchAtStartup();
std::unique_ptr<IcmpPingFactory> createPingFactory();
// The one-copy-per-user rule of the window program.
std::unique_ptr<SingleInstance> createSingleInstance();

// The same on every system (Qt's own).
std::unique_ptr<ProcessRunner> createProcessRunner();
std::unique_ptr<HostResolver> createHostResolver();
std::unique_ptr<NatsClient> createNatsClient();

}  // namespace platform
