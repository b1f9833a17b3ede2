#pragma once

// The version the service reports (GET /version, `version` on the command line). Raise it with
// every change of behaviour: the app replaces a running service that reports less than the one
// it ships.
inline constexpr int kServiceVersion = 12;
