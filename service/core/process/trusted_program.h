#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

// Where the service finds the helper programs it runs (nebula, ssh, ssh-keygen). The service
// runs as root, started from whatever environment the installer had: a program found through
// PATH could be anyone's. A bare name is therefore looked up only in the system's own program
// folders, and a file is run only when nobody but root (or, for a copy of the service that runs
// as a user, that user) can change it or any folder above it.
namespace trusted_program {

// The folders a bare name is looked up in, in order.
QStringList systemFolders();
// Who may own a program the service runs: root, and the service's own user.
std::vector<uid_t> trustedOwners();

// The absolute path to run for `program`: a path is taken as given (the one who started the
// service chose it); a bare name is looked up in systemFolders(). Throws std::runtime_error with
// what was looked at when no usable program is found.
QString locate(const QString& program);

// The first usable `name` in the folders. Throws std::runtime_error.
QString locateIn(const QString& name, const QStringList& folders, const std::vector<uid_t>& owners);

// Why the file may not be run as the service's helper, or none when it may: it (after symbolic
// links) must be a regular, executable file, and it and every folder above it owned by one of
// the owners and not writable by group or others.
std::optional<QString> untrustedReason(const QString& path, const std::vector<uid_t>& owners);

}  // namespace trusted_program
