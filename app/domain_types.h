#pragma once

#include <string>
#include <vector>

#include "document/document.h"
#include "log_callback.h"

// The values that the configuration steps, the services and the screens pass between them. Kept
// apart from every service so that the steps and the services depend on these, not on each other.

// Device name -> allowed to reach this machine through the tunnel; a device without an entry is
// blocked. Keeps the order in which names were added.
using AllowedDevices = nlohmann::ordered_map<std::string, bool>;

// One record of the device list that the lighthouse publishes: a JSON object kept as received.
using PublicDevice = Document;
using PublicDevices = std::vector<PublicDevice>;
