#pragma once

#include "document/document.h"

namespace document {

// A copy of the mapping's top level with the five Nebula sections (logging, listen, punchy, tun,
// firewall) filled in, in that order: an absent section is appended, a null one replaced; a
// section with any other value is kept as it is. Throws std::invalid_argument for a non-mapping.
// A caller that no longer needs its mapping hands it over (std::move) instead of copying it.
Document setYAMLDefaults(Document mapping);

}  // namespace document
