// Gives the fake its Qt meta-object (moc runs on the header through this file).
#include "support/fake_home_controller.h"
