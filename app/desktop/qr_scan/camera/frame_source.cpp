#include "desktop/qr_scan/camera/frame_source.h"

// The interface has no code of its own; this file gives its meta-object a home.
