#pragma once

#include <QString>

// A description of the system the program runs on that names the processor of the machine itself,
// also when the program runs emulated (an x64 build on an arm64 Windows: "arm64"). The service
// binary is picked by it.
QString nativePlatformDescription();
