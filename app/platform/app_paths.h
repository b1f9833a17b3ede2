#pragma once

#include <QString>

// Where the installed program keeps its files: data/assets beside the executable (version.txt,
// images/, and resources/ with the background service's binaries).
namespace app_paths {

// The folder of the running executable.
QString programDirectory();
// <program folder>/data/assets
QString assetsDirectory();
// <program folder>/data/assets/resources
QString resourcesDirectory();

}  // namespace app_paths
