#pragma once

#include <QString>
#include <functional>

// Receives one text line: how the configuration steps and the device-list fetch report. The home
// controller passes its app log; other callers print with a prefix of their own.
using LogCallback = std::function<void(const QString& line)>;
