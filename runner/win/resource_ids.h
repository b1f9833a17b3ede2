#pragma once

// Identifiers of the program's resources (orlimo_cloud.rc), shared by the resource script and code.
#define IDI_APP_ICON 101
