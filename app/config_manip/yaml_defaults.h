#pragma once

#include "document/nebula_defaults.h"

namespace config_manip {

// The defaults of an imported document belong to the document's own definition, which the
// services read too; the processing steps offer the same function under their name.
using document::setYAMLDefaults;

}  // namespace config_manip
