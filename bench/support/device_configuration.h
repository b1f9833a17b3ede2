#pragma once

#include <string>

// A device configuration as the server issues it (YAML), with `hosts` static hosts given by name
// and as many firewall rules: 150 hosts make about 20 KB, 8000 about 1 MB.
std::string deviceConfiguration(int hosts);
