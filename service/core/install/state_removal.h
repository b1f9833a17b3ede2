#pragma once

#include <QString>
#include <QStringList>

// Removes the service's state folder on uninstall: only the files the service itself makes, by
// name, and then the folders when they are empty. A folder that is not private to its owner (as
// every folder of the service is) is not the service's and is left untouched, whatever path the
// layout names.
namespace state_removal {

// Gives what was left in place because it is not the service's (relative names). Throws
// std::runtime_error when the folder is not the service's or a file cannot be removed.
QStringList removeServiceState(const QString& directory);

}  // namespace state_removal
