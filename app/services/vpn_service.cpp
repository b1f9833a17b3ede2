// The interface's meta-object code is generated from vpn_service.h beside this file.
#include "services/vpn_service.h"
